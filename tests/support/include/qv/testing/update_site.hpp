// What a test of the updater serves: a catalog signed with a key the test
// makes, catalog entries for installers, and the installer fixture (a
// program that records its arguments) that stands in for a Windows
// installer. Pure helpers; any thread.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv::testing {

struct CatalogKey {
  std::string public_base64;             // what the updater is given
  std::array<unsigned char, 64> secret;  // libsodium's secret key (seed and public key)
};

// A fresh Ed25519 key pair.
CatalogKey make_catalog_key();

// Standard padded Base64 of `bytes`.
std::string base64(std::string_view bytes);
// The 64 signature bytes of `payload`.
std::string sign(const CatalogKey& key, std::string_view payload);
// {"payload": ..., "signature": ...} from the two Base64 texts.
std::string envelope(std::string_view payload_base64, std::string_view signature_base64);
// The envelope of `payload` signed with `key`.
std::string signed_catalog(const CatalogKey& key, std::string_view payload);

// Lowercase hexadecimal SHA-256 of `bytes`.
std::string sha256_hex(std::string_view bytes);
// A valid catalog entry for the installer `bytes` of application `id` at
// `version`: "QuelvaneTools-<id>-<version>.exe", its size and digest.
nlohmann::ordered_json catalog_entry(const std::string& id, const std::string& version, std::string_view bytes);

enum class InstallerEnd { ExitZero, SleepFive, ExitThree };
// The fixture's bytes: a program writing each argument on a line of its
// own to `arguments_file`, then exiting 0, sleeping 5 s or exiting 3. A
// "#!/bin/sh" script on POSIX; on Windows a small .exe with what to do
// appended to it (programs/installer_fixture.cpp).
std::string installer_fixture(const std::filesystem::path& arguments_file, InstallerEnd end);

}  // namespace qv::testing
