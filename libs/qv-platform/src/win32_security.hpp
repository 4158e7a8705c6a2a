// Owner-only access on Windows: the stand-in for the 0600 files and 0700
// folders of the POSIX backend. A protected DACL with a single entry, full
// access for the user this process runs as, inherits nothing from the
// folder above and (for folders) passes itself on to what is made inside.
// Windows only.
#pragma once
#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qv/base/result.hpp"

namespace qv::platform::win32 {

// The SID of the user this process runs as (its token's user); empty when
// the token cannot be read.
const std::vector<unsigned char>& own_user_sid();

// The SID the token gives new objects as their owner (the user, or the
// Administrators group in an elevated process).
const std::vector<unsigned char>& own_default_owner_sid();

// The user that process `pid` runs as; empty when the process cannot be
// opened or its token read (`error` then holds the system's code).
std::vector<unsigned char> user_sid_of_process(DWORD pid, DWORD& error);

// Security attributes that give an object only to this user.
class OwnerOnly {
 public:
  // For a folder (`container`), the entry is inherited by files and
  // folders made inside it.
  explicit OwnerOnly(bool container);
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;
  // Null when the user's SID is unknown (the object then takes the default
  // security of its folder).
  SECURITY_ATTRIBUTES* attributes() { return ok_ ? &attributes_ : nullptr; }
  PACL acl() { return ok_ ? reinterpret_cast<PACL>(acl_.data()) : nullptr; }
  bool ok() const { return ok_; }

 private:
  std::vector<unsigned char> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool ok_ = false;
};

// Replaces the DACL of `path` with the owner-only one; the system's error
// code on failure (0 on success).
DWORD restrict_to_owner(const std::filesystem::path& path, bool container);

// True when `path` (not followed when it is a link) is owned by this user
// (or by the token's default owner).
bool owned_by_us(const std::filesystem::path& path);

// True when no one but this user is granted any access to `path` by its
// DACL (a missing DACL grants everyone everything); entries for SYSTEM and
// the Administrators group, who can reach every file anyway, are allowed.
bool only_we_can_reach(const std::filesystem::path& path);

}  // namespace qv::platform::win32
