// Per-user protection of secrets stored in files.
//
// Stands in for the system's per-user data protection: secrets are sealed
// with a random key kept in a 0600 file in the user's data folder, so a copied
// settings file is useless on another account. A sealed text begins with a
// fixed header, so a reader can tell a text we sealed (which must open) from
// any other text (a credential typed into the file by hand, which is taken
// as it is). Thread-safe.
#pragma once
#include <string>
#include <string_view>

#include "qv/base/result.hpp"

namespace qv::platform {

// The Base64 form of the fixed header that every sealed text starts with.
inline constexpr std::string_view kSealedTextPrefix = "UVZTRUMB";

// Seals `plain`; the result is Base64 text safe to store in JSON. An error
// when the key file cannot be read or made.
Result<std::string> protect_secret(const std::string& plain);

// What a stored text turned out to be.
enum class SecretForm {
  Opened,      // sealed by protect_secret() under this user's key; `text` is the secret
  NotSealed,   // any other text (no header, not Base64); `text` is the stored text unchanged
  Unopenable,  // sealed, but it does not open (another user's key, a lost key
               // file, damage); `text` is empty and `error` says why
};

struct UnprotectedSecret {
  SecretForm form = SecretForm::NotSealed;
  std::string text;
  std::string error;
};

// Opens what protect_secret() made; see SecretForm for everything else.
UnprotectedSecret unprotect_secret(const std::string& stored);

}  // namespace qv::platform
