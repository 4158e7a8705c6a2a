// Who can reach a file or folder, as the tests of private files (passwords,
// tokens, session data, profiles, downloads) see and arrange it.
//
// POSIX: the permission bits; owner-only is exactly 0600 for a file and
// 0700 for a folder. Windows: the DACL; owner-only grants access to the
// user the test runs as and to no other user or group (LocalSystem, the
// system itself, may keep its access: Wine always shows it, as it builds
// the DACL from the Unix mode). Folders are given their access when they
// are made: Wine takes a DACL at creation but not a later change.
#pragma once
#include <filesystem>

namespace qv::testing {

// True when only this user can reach `path`.
bool only_owner_can_reach(const std::filesystem::path& path);

// Makes the new folder `path` (its parent must exist) closed to everyone
// but this user: 0700, or a protected DACL granting this user alone. False
// when it exists already or the system refused.
bool create_owner_only_folder(const std::filesystem::path& path);

// Makes the new folder `path` open to everyone for reading: 0705, or a DACL
// that also lets Everyone read. False as above.
bool create_folder_open_to_others(const std::filesystem::path& path);

// Makes another user the owner of `path` (nobody's ids, or the machine's
// Guest account) and checks that the system took it. False when it did
// not, as without root, without the right to restore files, or under Wine
// (which keeps every file the user's).
bool give_to_another_user(const std::filesystem::path& path);

}  // namespace qv::testing
