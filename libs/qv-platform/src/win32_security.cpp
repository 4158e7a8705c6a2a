// Owner-only DACLs and owner checks for the Windows backend.
#include "win32_security.hpp"

#include <aclapi.h>
#include <sddl.h>

#include "win32_text.hpp"

namespace qv::platform::win32 {
namespace {

std::vector<unsigned char> token_sid(TOKEN_INFORMATION_CLASS which, HANDLE token) {
  DWORD size = 0;
  ::GetTokenInformation(token, which, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> buffer(size);
  if (!::GetTokenInformation(token, which, buffer.data(), size, &size)) return {};
  PSID sid = nullptr;
  if (which == TokenUser) sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  if (which == TokenOwner) sid = reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
  if (sid == nullptr || !::IsValidSid(sid)) return {};
  const DWORD length = ::GetLengthSid(sid);
  const auto* bytes = static_cast<const unsigned char*>(sid);
  return std::vector<unsigned char>(bytes, bytes + length);
}

std::vector<unsigned char> own_token_sid(TOKEN_INFORMATION_CLASS which) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  Handle token(raw);
  return token_sid(which, token.get());
}

bool same_sid(const std::vector<unsigned char>& a, PSID b) {
  return !a.empty() && b != nullptr && ::IsValidSid(b) && ::EqualSid(const_cast<unsigned char*>(a.data()), b);
}

// The security descriptor of `path` itself (a link is not followed).
struct Descriptor {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  bool ok = false;
  Descriptor(const std::filesystem::path& path, SECURITY_INFORMATION what) {
    Handle file(::CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr));
    if (!file.valid()) return;
    ok = ::GetSecurityInfo(file.get(), SE_FILE_OBJECT, what, &owner, nullptr, &dacl, nullptr, &descriptor) ==
         ERROR_SUCCESS;
  }
  ~Descriptor() {
    if (descriptor != nullptr) ::LocalFree(descriptor);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

// SYSTEM and the Administrators group reach every file anyway, as root
// does elsewhere: an entry for them opens a folder to nobody new.
bool is_system_or_administrators(PSID sid) {
  return ::IsWellKnownSid(sid, WinLocalSystemSid) || ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

}  // namespace

const std::vector<unsigned char>& own_user_sid() {
  static const std::vector<unsigned char> sid = own_token_sid(TokenUser);
  return sid;
}

const std::vector<unsigned char>& own_default_owner_sid() {
  static const std::vector<unsigned char> sid = own_token_sid(TokenOwner);
  return sid;
}

std::vector<unsigned char> user_sid_of_process(DWORD pid, DWORD& error) {
  error = 0;
  Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process.valid()) {
    error = ::GetLastError();
    return {};
  }
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(process.get(), TOKEN_QUERY, &raw)) {
    error = ::GetLastError();
    return {};
  }
  Handle token(raw);
  auto sid = token_sid(TokenUser, token.get());
  if (sid.empty()) error = ::GetLastError() != 0 ? ::GetLastError() : ERROR_INVALID_SID;
  return sid;
}

OwnerOnly::OwnerOnly(bool container) {
  const auto& sid = own_user_sid();
  if (sid.empty()) return;
  const DWORD size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + static_cast<DWORD>(sid.size());
  acl_.assign(size, 0);
  auto* acl = reinterpret_cast<PACL>(acl_.data());
  const DWORD inherit = container ? (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) : 0;
  if (!::InitializeAcl(acl, size, ACL_REVISION) ||
      !::AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, GENERIC_ALL, const_cast<unsigned char*>(sid.data())) ||
      !::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
      !::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return;
  }
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = &descriptor_;
  attributes_.bInheritHandle = FALSE;
  ok_ = true;
}

DWORD restrict_to_owner(const std::filesystem::path& path, bool container) {
  OwnerOnly security(container);
  if (!security.ok()) return ERROR_INVALID_SID;
  std::wstring name = path.native();
  return ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                 security.acl(), nullptr);
}

bool owned_by_us(const std::filesystem::path& path) {
  Descriptor d(path, OWNER_SECURITY_INFORMATION);
  if (!d.ok) return false;
  return same_sid(own_user_sid(), d.owner) || same_sid(own_default_owner_sid(), d.owner);
}

bool only_we_can_reach(const std::filesystem::path& path) {
  Descriptor d(path, DACL_SECURITY_INFORMATION);
  if (!d.ok || d.dacl == nullptr) return false;
  ACL_SIZE_INFORMATION info{};
  if (!::GetAclInformation(d.dacl, &info, sizeof info, AclSizeInformation)) return false;
  for (DWORD i = 0; i < info.AceCount; ++i) {
    void* entry = nullptr;
    if (!::GetAce(d.dacl, i, &entry)) return false;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    if (header->AceFlags & INHERIT_ONLY_ACE) continue;
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    if (!same_sid(own_user_sid(), sid) && !is_system_or_administrators(sid)) return false;
  }
  return true;
}

}  // namespace qv::platform::win32
