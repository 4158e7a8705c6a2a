// Windows backend of secret.hpp: CryptProtectData for this user, the blob
// as standard Base64.
//
// A blob begins with a header that is the same for every blob the system
// makes (its version and the protection provider); a stored text whose
// Base64 decodes to bytes that begin with that header is ours, and must
// open. The header is read from a blob sealed at run time rather than built
// in: Wine's differs from Windows'.
#include <windows.h>

#include <dpapi.h>

#include <cstring>
#include <mutex>
#include <optional>

#include "qv/platform/secret.hpp"
#include "win32_text.hpp"

namespace qv::platform {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The bytes every blob starts with: the version and the provider's GUID.
constexpr std::size_t kHeaderBytes = 20;

std::string base64(const std::string& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const auto n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                   static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (const std::size_t left = bytes.size() - i; left > 0) {
    const auto n = (static_cast<unsigned char>(bytes[i]) << 16) |
                   (left == 2 ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += left == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Standard Base64 with its padding, nothing else (no white space); nothing
// for any other text.
std::optional<std::string> unbase64(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++padding;
        continue;
      }
      if (padding > 0) return std::nullopt;  // data after '='
      v[k] = value(c);
      if (v[k] < 0) return std::nullopt;
    }
    const int n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out += static_cast<char>((n >> 16) & 0xff);
    if (padding < 2) out += static_cast<char>((n >> 8) & 0xff);
    if (padding < 1) out += static_cast<char>(n & 0xff);
  }
  return out;
}

struct Blob {
  DATA_BLOB blob{};
  ~Blob() {
    if (blob.pbData != nullptr) ::LocalFree(blob.pbData);
  }
};

Result<std::string> seal(const std::string& plain) {
  DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  Blob out;
  if (!::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob)) {
    return fail(win32::error_text("the secret could not be sealed", ::GetLastError()));
  }
  return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

// The header of this system's blobs, from one sealed now; empty when the
// system seals nothing.
const std::string& blob_header() {
  static const std::string header = [] {
    auto probe = seal("probe");
    if (!probe || probe->size() < kHeaderBytes) return std::string();
    return probe->substr(0, kHeaderBytes);
  }();
  return header;
}

}  // namespace

std::string sealed_text_prefix() {
  const std::string& header = blob_header();
  if (header.empty()) return {};
  // Whole Base64 groups only: the next byte changes the last character of
  // a partial one.
  return base64(header.substr(0, header.size() / 3 * 3));
}

Result<std::string> protect_secret(const std::string& plain) {
  auto sealed = seal(plain);
  if (!sealed) return fail(sealed.error());
  return base64(*sealed);
}

UnprotectedSecret unprotect_secret(const std::string& stored) {
  const UnprotectedSecret not_sealed{SecretForm::NotSealed, stored, {}};
  const auto bytes = unbase64(stored);
  if (!bytes || bytes->size() < kHeaderBytes) return not_sealed;
  const std::string& header = blob_header();
  // Only Base64 that carries the whole header is ours; other Base64 may be
  // a typed credential.
  if (header.empty() || bytes->compare(0, header.size(), header) != 0) return not_sealed;
  DATA_BLOB in{static_cast<DWORD>(bytes->size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes->data()))};
  Blob out;
  if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob)) {
    return {SecretForm::Unopenable, {},
            "the value was sealed by another user or on another computer, or is damaged"};
  }
  std::string plain(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
  ::SecureZeroMemory(out.blob.pbData, out.blob.cbData);
  return {SecretForm::Opened, std::move(plain), {}};
}

}  // namespace qv::platform
