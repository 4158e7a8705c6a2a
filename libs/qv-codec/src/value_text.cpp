#include "qv/codec/value_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace qv::codec {

namespace {

template <class Value>
void append_repr(const Value& value, std::string& out);

void append_str_repr(std::string_view text, std::string& out) {
  out.push_back('\'');
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\'') {
      out += "\\'";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
}

void append_bin_repr(ByteView bytes, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "b'";
  for (std::uint8_t b : bytes) {
    if (b == '\'') {
      out += "\\'";
    } else if (b == '\\') {
      out += "\\\\";
    } else if (b < 0x20 || b > 0x7e) {
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0x0f]);
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  out.push_back('\'');
}

// PackValue and PackNode alike: `*value.if_x()` is the content of either.
template <class Value>
void append_repr(const Value& value, std::string& out) {
  switch (value.kind()) {
    case Kind::Nil:
      out += "None";
      return;
    case Kind::Bool:
      out += *value.if_bool() ? "True" : "False";
      return;
    case Kind::Int:
      out += int_to_text(*value.if_int());
      return;
    case Kind::Float:
      out += float_repr(*value.if_float());
      return;
    case Kind::Str:
      append_str_repr(*value.if_str(), out);
      return;
    case Kind::Bin:
      append_bin_repr(*value.if_bin(), out);
      return;
    case Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const Value& element : *value.if_array()) {
        if (!first) out += ", ";
        first = false;
        append_repr(element, out);
      }
      out.push_back(']');
      return;
    }
    case Kind::Map: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, element] : *value.if_map()) {
        if (!first) out += ", ";
        first = false;
        append_str_repr(key, out);
        out += ": ";
        append_repr(element, out);
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

std::string float_repr(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The scientific form of to_chars gives the shortest digits that read
  // back as the same double ("1.5e-05"); they are laid out again here.
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(result.ptr - buf));
  const std::size_t e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') digits.push_back(c);
  }
  const int exponent = std::atoi(std::string(sci.substr(e_at + 1)).c_str());

  std::string out;
  if (std::signbit(value)) out.push_back('-');
  if (value != 0 && (exponent >= 16 || exponent < -4)) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out += std::to_string(exponent);
    return out;
  }
  if (exponent >= 0) {
    const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      out += digits;
      out.append(whole - digits.size(), '0');
      out += ".0";
    } else {
      out.append(digits, 0, whole);
      out.push_back('.');
      out.append(digits, whole);
    }
    return out;
  }
  out += "0.";
  out.append(static_cast<std::size_t>(-exponent - 1), '0');
  out += digits;
  return out;
}

std::string value_repr(const PackValue& value) {
  std::string out;
  append_repr(value, out);
  return out;
}

std::string value_text(const PackValue& value) {
  if (const std::string* text = value.if_str()) return *text;
  return value_repr(value);
}

std::string value_repr(const PackNode& value) {
  std::string out;
  append_repr(value, out);
  return out;
}

std::string value_text(const PackNode& value) {
  if (auto text = value.if_str()) return std::string(*text);
  return value_repr(value);
}

}  // namespace qv::codec
