// Per-user protection of secrets stored in files.
//
// On Windows the system's per-user data protection seals them
// (CryptProtectData; no key file of ours), and the sealed text is the
// standard Base64 of its blob. Elsewhere it is stood in for: secrets are
// sealed with a random key kept in a 0600 file in the user's data folder.
// Either way a copied settings file is useless on another account. Every
// sealed text begins with the same characters (sealed_text_prefix()): the
// system's blob starts with a fixed header, and ours with kSealedTextPrefix.
// So a reader can tell a text we sealed (which must open) from any other
// text (a credential typed into the file by hand, which is taken as it is).
// Thread-safe.
#pragma once
#include <string>
#include <string_view>

#include "qv/base/result.hpp"

namespace qv::platform {

#ifndef _WIN32
// The Base64 form of the fixed header that every sealed text starts with.
inline constexpr std::string_view kSealedTextPrefix = "UVZTRUMB";
#endif

// The characters every text that protect_secret() makes starts with. On
// Windows they come from the system (Wine's blob header differs from
// Windows'), so they are read from a text sealed at run time; empty when
// nothing can be sealed.
std::string sealed_text_prefix();

// Seals `plain`; the result is Base64 text safe to store in JSON. An error
// when the key file cannot be read or made (the system refuses, on Windows).
Result<std::string> protect_secret(const std::string& plain);

// What a stored text turned out to be.
enum class SecretForm {
  Opened,      // sealed by protect_secret() for this user; `text` is the secret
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
