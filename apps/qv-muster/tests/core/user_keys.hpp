// The user's key that seals the credentials, as the tests vary it.
//
// POSIX: the key is a file in the user's data folder, so a test points
// XDG_DATA_HOME at a folder of its own (another folder is another user's
// key, a broken file makes sealing fail). Windows: the key belongs to the
// user's logon (the system's data protection), nothing a test can point
// elsewhere; a text sealed "elsewhere" is one sealed here and damaged, which
// fails to open the same way, and sealing cannot be made to fail.
#pragma once
#include <filesystem>
#include <string>

#include "qv/testing/environment.hpp"
#include "qv/platform/secret.hpp"

namespace qv::muster::testing {

#ifdef _WIN32
inline constexpr bool kKeyIsAFile = false;
#else
inline constexpr bool kKeyIsAFile = true;
#endif

// Seals with the key found under `folder` from now on (POSIX); no-op on Windows.
inline void use_key_folder(const std::filesystem::path& folder) {
  if constexpr (kKeyIsAFile) qv::testing::set_env("XDG_DATA_HOME", folder.string());
}

// `sealed` without its last two Base64 groups (six bytes of its end,
// where the seal's check lies): still a sealed text by its form, but one
// that no longer opens.
inline std::string damaged_seal(std::string sealed) {
  if (sealed.size() > 16) sealed.resize(sealed.size() - 8);
  return sealed;
}

// `plain` sealed as under another user's key: POSIX seals under `other`
// (and comes back to `own`); Windows seals here and damages the result.
inline Result<std::string> sealed_elsewhere(const std::string& plain, const std::filesystem::path& other,
                                            const std::filesystem::path& own) {
  use_key_folder(other);
  auto sealed = platform::protect_secret(plain);
  use_key_folder(own);
  if (!kKeyIsAFile && sealed) return damaged_seal(*sealed);
  return sealed;
}

// What every text sealed by this user begins with: the fixed header on
// POSIX; on Windows the system's blob header, which differs between
// systems and Wine and so is read from a text sealed at run time.
inline std::string sealed_prefix() {
#ifdef _WIN32
  return platform::sealed_text_prefix();
#else
  return std::string(platform::kSealedTextPrefix);
#endif
}

}  // namespace qv::muster::testing
