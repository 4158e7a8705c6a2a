// Per-user protection of secrets stored in files.
//
// Stands in for the system's per-user data protection: secrets are sealed
// with a random key kept in a 0600 file in the user's data folder, so a copied
// settings file is useless on another account. Thread-safe.
#pragma once
#include <string>

#include "qv/base/result.hpp"

namespace qv::platform {

// Seals `plain`; the result is Base64 text safe to store in JSON.
Result<std::string> protect_secret(const std::string& plain);

// Opens what protect_secret() made; an error for anything else.
Result<std::string> unprotect_secret(const std::string& sealed);

}  // namespace qv::platform
