#include "qv/testing/update_site.hpp"

#include <sodium.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qv::testing {

CatalogKey make_catalog_key() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium does not start");
  CatalogKey key;
  unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
  crypto_sign_keypair(public_key, key.secret.data());
  key.public_base64 = base64(std::string_view(reinterpret_cast<const char*>(public_key), sizeof public_key));
  return key;
}

std::string base64(std::string_view bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating zero
  return text;
}

std::string sign(const CatalogKey& key, std::string_view payload) {
  std::string signature(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(payload.data()), payload.size(), key.secret.data());
  return signature;
}

std::string envelope(std::string_view payload_base64, std::string_view signature_base64) {
  return nlohmann::ordered_json{{"payload", payload_base64}, {"signature", signature_base64}}.dump();
}

std::string signed_catalog(const CatalogKey& key, std::string_view payload) {
  return envelope(base64(payload), base64(sign(key, payload)));
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : hash) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

nlohmann::ordered_json catalog_entry(const std::string& id, const std::string& version, std::string_view bytes) {
  return {{"id", id},
          {"name", "Quelvane " + id},
          {"description", "a tool"},
          {"slug", "qv-" + id},
          {"version", version},
          {"file", "QuelvaneTools-" + id + "-" + version + ".exe"},
          {"size", bytes.size()},
          {"sha256", sha256_hex(bytes)},
          {"icon", "icons/" + id + ".png"}};
}

#ifdef _WIN32

std::string installer_fixture(const std::filesystem::path& arguments_file, InstallerEnd end) {
  std::ifstream in(std::filesystem::path(QV_INSTALLER_FIXTURE_PROGRAM), std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::u8string file = arguments_file.u8string();
  bytes += "\n#qv-installer-fixture\n" + std::string(file.begin(), file.end()) + "\n";
  switch (end) {
    case InstallerEnd::ExitZero: bytes += "exit0\n"; break;
    case InstallerEnd::SleepFive: bytes += "sleep5\n"; break;
    case InstallerEnd::ExitThree: bytes += "exit3\n"; break;
  }
  return bytes;
}

#else

std::string installer_fixture(const std::filesystem::path& arguments_file, InstallerEnd end) {
  // The path goes in single quotes; a test's temporary path holds none.
  std::string script = "#!/bin/sh\n: > '" + arguments_file.string() +
                       "'\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + arguments_file.string() + "'; done\n";
  switch (end) {
    case InstallerEnd::ExitZero: script += "exit 0\n"; break;
    case InstallerEnd::SleepFive: script += "sleep 5\nexit 0\n"; break;
    case InstallerEnd::ExitThree: script += "exit 3\n"; break;
  }
  return script;
}

#endif

}  // namespace qv::testing
