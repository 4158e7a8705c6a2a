// secret.hpp with libsodium: XSalsa20-Poly1305 (crypto_secretbox) under a
// random 32-byte key kept in "<LocalAppData>/quelvane/secret.key", mode
// 0600. Sealed text = Base64(header || nonce || box); the six header bytes
// are a multiple of three, so every sealed text starts with the same
// Base64 characters (kSealedTextPrefix).
#include "qv/platform/secret.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>

#include <sodium.h>

#include <fmt/format.h>

#include "qv/platform/files.hpp"
#include "qv/platform/folders.hpp"

namespace qv::platform {
namespace fs = std::filesystem;

namespace {

using Key = std::string;  // crypto_secretbox_KEYBYTES bytes

constexpr std::string_view kHeader = "QVSEC\x01";
static_assert(kHeader.size() % 3 == 0, "the header must fill whole Base64 groups");

std::filesystem::path key_path() { return known_folder(KnownFolder::LocalAppData) / "quelvane" / "secret.key"; }

// Reads the key, creating it on first use. The new key is written to a
// private temporary file and linked into place, so two processes starting
// together agree on one key and nobody reads half a key.
Result<Key> load_or_create_key(const fs::path& path) {
  // A key is 32 bytes: anything much larger, or no regular file, is not one.
  constexpr std::uint64_t kMaxKeyFileBytes = 1024;
  if (auto existing = read_file(path, kMaxKeyFileBytes)) {
    if (existing->size() != crypto_secretbox_KEYBYTES) {
      return fail(fmt::format("{}: not a key file", path.string()));
    }
    return *existing;
  }
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail(fmt::format("{}: {}", path.parent_path().string(), ec.message()));
  ::chmod(path.parent_path().c_str(), 0700);

  Key key(crypto_secretbox_KEYBYTES, '\0');
  randombytes_buf(key.data(), key.size());
  const fs::path temp = path.string() + ".new-" + std::to_string(::getpid());
  if (auto written = write_file_atomic(temp, key, WriteOptions{.mode = 0600, .create_dirs = false}); !written) {
    return fail(written.error());
  }
  const bool linked = ::link(temp.c_str(), path.c_str()) == 0;
  const int error = errno;
  ::unlink(temp.c_str());
  if (!linked && error != EEXIST) return fail(errno_text(path.string(), error));
  // Either ours or the one another process linked first.
  auto stored = read_file(path, kMaxKeyFileBytes);
  if (!stored) return fail(stored.error());
  if (stored->size() != crypto_secretbox_KEYBYTES) return fail(fmt::format("{}: not a key file", path.string()));
  return *stored;
}

// The key of the current key path, loaded once per path.
Result<Key> current_key() {
  static std::mutex mutex;
  static fs::path cached_path;
  static Key cached_key;
  if (sodium_init() < 0) return fail("the crypto library could not start");
  const fs::path path = key_path();
  std::lock_guard lock(mutex);
  if (!cached_key.empty() && cached_path == path) return cached_key;
  auto key = load_or_create_key(path);
  if (!key) return key;
  cached_path = path;
  cached_key = *key;
  return cached_key;
}

}  // namespace

Result<std::string> protect_secret(const std::string& plain) {
  auto key = current_key();
  if (!key) return fail(key.error());
  const std::size_t start = kHeader.size();
  std::string sealed(start + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  sealed.replace(0, start, kHeader);
  auto* nonce = reinterpret_cast<unsigned char*>(sealed.data()) + start;
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), nonce, reinterpret_cast<const unsigned char*>(key->data()));
  std::string text(sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(sealed.data()), sealed.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(std::strlen(text.c_str()));
  return text;
}

std::string sealed_text_prefix() { return std::string(kSealedTextPrefix); }

UnprotectedSecret unprotect_secret(const std::string& stored) {
  const UnprotectedSecret not_sealed{SecretForm::NotSealed, stored, {}};
  if (!stored.starts_with(kSealedTextPrefix)) return not_sealed;
  if (sodium_init() < 0) return {SecretForm::Unopenable, {}, "the crypto library could not start"};
  std::string bytes(stored.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), stored.data(), stored.size(),
                        nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return not_sealed;
  }
  bytes.resize(length);
  // Only Base64 that carries the whole header is ours; the prefix alone
  // could be the start of a typed credential.
  if (!bytes.starts_with(kHeader)) return not_sealed;
  const std::size_t start = kHeader.size();
  if (length < start + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return {SecretForm::Unopenable, {}, "the sealed value is damaged"};
  }
  auto key = current_key();
  if (!key) return {SecretForm::Unopenable, {}, key.error()};
  const auto* nonce = reinterpret_cast<const unsigned char*>(bytes.data()) + start;
  const std::size_t boxed = length - start - crypto_secretbox_NONCEBYTES;
  std::string plain(boxed - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                 boxed, nonce, reinterpret_cast<const unsigned char*>(key->data())) != 0) {
    return {SecretForm::Unopenable, {}, "the value was sealed by another user or with a lost key, or is damaged"};
  }
  return {SecretForm::Opened, std::move(plain), {}};
}

}  // namespace qv::platform
