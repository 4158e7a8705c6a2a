// Whether a file or folder is the owner's alone, the way each system says
// so: mode 0600 (a file) or 0700 (a folder) on POSIX; on Windows a
// protected access list (nothing taken from the folder above) whose every
// entry grants to the current user only. Wine keeps no protected mark and
// builds the list from the file's POSIX mode, which always adds the local
// system account: under Wine that entry is let pass, and one for anyone
// else (everyone, for a mode readable by others) still fails.
#pragma once
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <vector>
#else
#include <sys/stat.h>

#include <fmt/format.h>
#endif

namespace qv::muster::testing {

#ifdef _WIN32
// The current user's security id as text ("S-1-5-21-..."), empty if unknown.
inline std::string current_user_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  std::string text;
  if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    LPSTR sid_text = nullptr;
    if (ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid_text)) {
      text = sid_text;
      LocalFree(sid_text);
    }
  }
  CloseHandle(token);
  return text;
}
#endif

// Empty when only the owner can reach `path`; otherwise what is wrong.
inline std::string owner_only_problem(const std::filesystem::path& path) {
#ifdef _WIN32
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &descriptor) != ERROR_SUCCESS) {
    return "its access list cannot be read";
  }
  std::string problem;
  const std::string me = current_user_sid();
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  if (dacl == nullptr) {
    problem = "it has no access list (everyone may reach it)";
  } else if (!wine && (control & SE_DACL_PROTECTED) == 0) {
    problem = "its access list takes entries from the folder above";
  } else {
    DWORD own = 0;
    for (DWORD i = 0; i < dacl->AceCount && problem.empty(); ++i) {
      void* ace = nullptr;
      if (!GetAce(dacl, i, &ace)) continue;
      const auto* header = static_cast<ACE_HEADER*>(ace);
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
      PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
      LPSTR sid_text = nullptr;
      std::string who = "(unknown)";
      if (ConvertSidToStringSidA(sid, &sid_text)) {
        who = sid_text;
        LocalFree(sid_text);
      }
      if (wine && who == "S-1-5-18") continue;  // local system, in every list Wine builds
      if (who != me) problem = "its access list also grants to " + who;
      ++own;
    }
    if (problem.empty() && own == 0) problem = "its access list does not grant to the user";
  }
  LocalFree(descriptor);
  return problem;
#else
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "it cannot be looked at";
  const unsigned want = S_ISDIR(info.st_mode) ? 0700u : 0600u;
  const unsigned mode = info.st_mode & 0777u;
  return mode == want ? "" : fmt::format("mode {:o}, not {:o}", mode, want);
#endif
}

}  // namespace qv::muster::testing
