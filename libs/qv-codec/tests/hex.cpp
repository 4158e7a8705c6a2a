#include "hex.hpp"

#include <stdexcept>

namespace qv::codec {

Bytes hex(std::string_view text) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::invalid_argument("not a hex digit");
  };
  Bytes out;
  int high = -1;
  for (char c : text) {
    if (c == ' ') continue;
    if (high < 0) {
      high = digit(c);
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + digit(c)));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of hex digits");
  return out;
}

std::string to_hex(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

}  // namespace qv::codec

#include "qv/codec/value_text.hpp"

namespace qv::codec {

void PrintTo(const PackValue& value, std::ostream* os) { *os << value_repr(value); }
void PrintTo(const PackNode& value, std::ostream* os) { *os << value_repr(value); }
void PrintTo(const PackDocument& document, std::ostream* os) { *os << value_repr(document.root()); }

PackDocument document_of(const std::vector<PackValue>& values) {
  return PackDocument::copy_of(PackValue(Array(values.begin(), values.end())));
}

NodeList list_of(const PackDocument& document) { return *document.root().if_array(); }

std::optional<PackValue> to_value(const PackNode* node) {
  if (!node) return std::nullopt;
  return node->to_value();
}

}  // namespace qv::codec
