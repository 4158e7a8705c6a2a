// Who can reach a file or folder, as the tests of private files (passwords,
// tokens, session data, profiles, downloads) see and arrange it.
//
// POSIX: the permission bits; owner-only is exactly 0600 for a file and
// 0700 for a folder. Windows: the DACL; owner-only is a protected DACL
// (inheriting nothing from the folder above) that grants access to the
// user the test runs as and to nobody else.
#pragma once
#include <filesystem>

namespace qv::testing {

// True when only this user can reach `path`.
bool only_owner_can_reach(const std::filesystem::path& path);

// Closes `path` to everyone but this user (0600 / 0700, or the owner-only
// DACL). False when the system refused.
bool make_owner_only(const std::filesystem::path& path);

// Opens the folder `path`, owner-only before, to everyone for reading (0705,
// or a DACL that also lets Everyone read). False when the system refused.
bool open_to_others(const std::filesystem::path& path);

// Makes another user the owner of `path` (nobody's ids, or the owner SID of
// the Guest account). False when the system refused, as it does without
// root or the right to restore files.
bool give_to_another_user(const std::filesystem::path& path);

}  // namespace qv::testing
