#include "qv/testing/owner_only.hpp"

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>

#include <string>
#include <utility>
#include <vector>

#include "qv/testing/user_sid.hpp"
#else
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qv::testing {

#ifdef _WIN32

bool only_owner_can_reach(const std::filesystem::path& path) {
  const std::vector<unsigned char> user = own_user_sid();
  std::vector<unsigned char> system(SECURITY_MAX_SID_SIZE);
  DWORD system_size = static_cast<DWORD>(system.size());
  if (user.empty() || !::CreateWellKnownSid(WinLocalSystemSid, nullptr, system.data(), &system_size)) return false;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  // No DACL at all grants everyone everything.
  bool only_owner = dacl != nullptr;
  int grants = 0;
  for (DWORD i = 0; only_owner && i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!::GetAce(dacl, i, &entry)) {
      only_owner = false;
      break;
    }
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      only_owner = false;
      break;
    }
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    auto* sid = const_cast<DWORD*>(&allowed->SidStart);
    if (::EqualSid(sid, const_cast<unsigned char*>(user.data()))) {
      ++grants;
    } else if (!::EqualSid(sid, system.data())) {
      only_owner = false;
    }
  }
  ::LocalFree(descriptor);
  return only_owner && grants > 0;
}

namespace {

// A new folder with an explicit DACL of `grants` (SID, rights), protected
// from inheritance and passed on to what is made inside.
bool create_folder_with(const std::filesystem::path& path, const std::vector<std::pair<PSID, DWORD>>& grants) {
  std::vector<EXPLICIT_ACCESS_W> entries;
  for (const auto& [sid, rights] : grants) {
    EXPLICIT_ACCESS_W entry{};
    entry.grfAccessPermissions = rights;
    entry.grfAccessMode = SET_ACCESS;
    entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
    entry.Trustee.ptstrName = static_cast<LPWSTR>(sid);
    entries.push_back(entry);
  }
  PACL acl = nullptr;
  if (::SetEntriesInAclW(static_cast<ULONG>(entries.size()), entries.data(), nullptr, &acl) != ERROR_SUCCESS) {
    return false;
  }
  SECURITY_DESCRIPTOR descriptor{};
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  const bool made = ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
                    ::SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
                    ::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED) &&
                    ::CreateDirectoryW(path.c_str(), &attributes);
  ::LocalFree(acl);
  return made;
}

std::vector<unsigned char> owner_of(const std::filesystem::path& path) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
    return {};
  }
  std::vector<unsigned char> sid;
  if (owner != nullptr) {
    const auto* bytes = static_cast<const unsigned char*>(owner);
    sid.assign(bytes, bytes + ::GetLengthSid(owner));
  }
  ::LocalFree(descriptor);
  return sid;
}

}  // namespace

bool create_owner_only_folder(const std::filesystem::path& path) {
  std::vector<unsigned char> user = own_user_sid();
  return !user.empty() && create_folder_with(path, {{user.data(), FILE_ALL_ACCESS}});
}

bool create_folder_open_to_others(const std::filesystem::path& path) {
  std::vector<unsigned char> user = own_user_sid();
  std::vector<unsigned char> everyone(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(everyone.size());
  if (user.empty() || !::CreateWellKnownSid(WinWorldSid, nullptr, everyone.data(), &size)) return false;
  return create_folder_with(path, {{user.data(), FILE_ALL_ACCESS},
                                   {everyone.data(), FILE_GENERIC_READ | FILE_GENERIC_EXECUTE}});
}

bool give_to_another_user(const std::filesystem::path& path) {
  // Guest is an account of every machine (its domain SID is this
  // machine's); the owner change needs the right to restore files.
  std::vector<unsigned char> user = own_user_sid();
  if (user.empty()) return false;
  std::vector<unsigned char> guest(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(guest.size());
  if (!::CreateWellKnownSid(WinAccountGuestSid, user.data(), guest.data(), &size)) return false;
  guest.resize(size);
  HANDLE token = nullptr;
  if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (::LookupPrivilegeValueW(nullptr, L"SeRestorePrivilege", &privileges.Privileges[0].Luid)) {
      ::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    }
    ::CloseHandle(token);
  }
  std::wstring name = path.wstring();
  if (::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, guest.data(), nullptr,
                              nullptr, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  return owner_of(path) == guest;
}

#else

bool only_owner_can_reach(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  return (info.st_mode & 0777) == (S_ISDIR(info.st_mode) ? 0700u : 0600u);
}

bool create_owner_only_folder(const std::filesystem::path& path) {
  return ::mkdir(path.c_str(), 0700) == 0 && ::chmod(path.c_str(), 0700) == 0;
}

bool create_folder_open_to_others(const std::filesystem::path& path) {
  return ::mkdir(path.c_str(), 0700) == 0 && ::chmod(path.c_str(), 0705) == 0;
}

bool give_to_another_user(const std::filesystem::path& path) {
  const passwd* nobody = ::getpwnam("nobody");
  struct stat info {};
  return nobody != nullptr && ::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid) == 0 &&
         ::stat(path.c_str(), &info) == 0 && info.st_uid == nobody->pw_uid;
}

#endif

}  // namespace qv::testing
