#include "capture/capture_base64.hpp"

#include <fmt/format.h>
#include <sodium.h>

namespace qv::game::detail {
namespace {

bool in_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Why libsodium refused `text`, in words.
std::string describe_fault(std::string_view text) {
  if (text.size() % 4 != 0) return fmt::format("length {} is not a multiple of 4", text.size());
  std::size_t data_end = text.size();
  while (data_end > 0 && text[data_end - 1] == '=') --data_end;
  if (text.size() - data_end > 2) return fmt::format("bad padding at offset {}", data_end);
  for (std::size_t i = 0; i < data_end; ++i) {
    if (!in_alphabet(text[i])) return fmt::format("invalid character at offset {}", i);
  }
  return "non-zero bits after the last byte";
}

}  // namespace

std::string base64_encode(codec::ByteView bytes) {
  if (bytes.empty()) return {};
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

Result<codec::Bytes> base64_decode(std::string_view text) {
  if (text.empty()) return codec::Bytes{};
  codec::Bytes out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return fail(describe_fault(text));
  }
  out.resize(length);
  return out;
}

}  // namespace qv::game::detail
