#include "qv/codec/encoder.hpp"

#include <fmt/format.h>

#include <cstring>

#include "byte_order.hpp"

namespace qv::codec {

namespace {

using detail::store_le;

constexpr std::uint64_t kMaxLength = 0xffffffffull;

bool length_fits(std::size_t n, std::string& error) {
  if (n <= kMaxLength) return true;
  error = fmt::format("tamanho {} nao cabe no formato", n);
  return false;
}

// Writes the format byte of a length-prefixed value in its smallest form:
// a one-byte form when `fix_limit` allows it, else 1, 2 or 4 length bytes
// (formats f8/f16/f32; f8 == 0 when the kind has no 1-byte form).
void write_header(Bytes& out, std::size_t n, std::size_t fix_limit, std::uint8_t fix_base,
                  std::uint8_t f8, std::uint8_t f16, std::uint8_t f32) {
  if (n < fix_limit) {
    out.push_back(static_cast<std::uint8_t>(fix_base + n));
  } else if (f8 != 0 && n <= 0xff) {
    out.push_back(f8);
    out.push_back(static_cast<std::uint8_t>(n));
  } else if (n <= 0xffff) {
    out.push_back(f16);
    store_le<2>(out, n);
  } else {
    out.push_back(f32);
    store_le<4>(out, n);
  }
}

bool write_int(Int v, Bytes& out, std::string& error) {
  if (v >= 0) {
    if (v <= 0x7f) {
      out.push_back(static_cast<std::uint8_t>(v));
    } else if (v <= 0xff) {
      out.push_back(0xcc);
      out.push_back(static_cast<std::uint8_t>(v));
    } else if (v <= 0xffff) {
      out.push_back(0xcd);
      store_le<2>(out, static_cast<std::uint64_t>(v));
    } else if (v <= 0xffffffff) {
      out.push_back(0xce);
      store_le<4>(out, static_cast<std::uint64_t>(v));
    } else if (v <= Int(~std::uint64_t(0))) {
      out.push_back(0xcf);
      store_le<8>(out, static_cast<std::uint64_t>(v));
    } else {
      error = fmt::format("inteiro {} nao cabe no formato", int_to_text(v));
      return false;
    }
    return true;
  }
  const auto as_bits = [](Int x) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(x)); };
  if (v >= -32) {
    out.push_back(static_cast<std::uint8_t>(as_bits(v)));
  } else if (v >= -128) {
    out.push_back(0xd0);
    store_le<1>(out, as_bits(v));
  } else if (v >= -32768) {
    out.push_back(0xd1);
    store_le<2>(out, as_bits(v));
  } else if (v >= -2147483648LL) {
    out.push_back(0xd2);
    store_le<4>(out, as_bits(v));
  } else if (v >= Int(INT64_MIN)) {
    out.push_back(0xd3);
    store_le<8>(out, as_bits(v));
  } else {
    error = fmt::format("inteiro {} nao cabe no formato", int_to_text(v));
    return false;
  }
  return true;
}

void write_str(std::string_view text, Bytes& out) {
  write_header(out, text.size(), 32, 0xa0, 0xd9, 0xda, 0xdb);
  out.insert(out.end(), text.begin(), text.end());
}

// PackValue and PackNode alike: `*value.if_x()` is the content of either.
template <class Value>
bool write(const Value& value, Bytes& out, std::string& error) {
  switch (value.kind()) {
    case Kind::Nil:
      out.push_back(0xc0);
      return true;
    case Kind::Bool:
      out.push_back(*value.if_bool() ? 0xc3 : 0xc2);
      return true;
    case Kind::Int:
      return write_int(*value.if_int(), out, error);
    case Kind::Float: {
      std::uint64_t bits;
      const double d = *value.if_float();
      std::memcpy(&bits, &d, 8);
      out.push_back(0xcb);
      store_le<8>(out, bits);
      return true;
    }
    case Kind::Str: {
      const std::string_view text = *value.if_str();
      if (!length_fits(text.size(), error)) return false;
      write_str(text, out);
      return true;
    }
    case Kind::Bin: {
      const ByteView bytes = *value.if_bin();
      if (!length_fits(bytes.size(), error)) return false;
      // Bytes have no one-byte form: even an empty byte string is c4 00.
      write_header(out, bytes.size(), 0, 0, 0xc4, 0xc5, 0xc6);
      out.insert(out.end(), bytes.begin(), bytes.end());
      return true;
    }
    case Kind::Array: {
      const auto& array = *value.if_array();
      if (!length_fits(array.size(), error)) return false;
      write_header(out, array.size(), 16, 0x90, 0, 0xdc, 0xdd);
      for (const Value& element : array) {
        if (!write(element, out, error)) return false;
      }
      return true;
    }
    case Kind::Map: {
      const auto& map = *value.if_map();
      if (!length_fits(map.size(), error)) return false;
      write_header(out, map.size(), 16, 0x80, 0, 0xde, 0xdf);
      for (const auto& [key, element] : map) {
        if (!length_fits(key.size(), error)) return false;
        write_str(key, out);
        if (!write(element, out, error)) return false;
      }
      return true;
    }
  }
  return true;
}

}  // namespace

Result<void> write_value(const PackValue& value, Bytes& out) {
  std::string error;
  if (!write(value, out, error)) return fail(std::move(error));
  return {};
}

Result<Bytes> encode_value(const PackValue& value) {
  Bytes out;
  std::string error;
  if (!write(value, out, error)) return fail(std::move(error));
  return out;
}

Result<void> write_value(const PackNode& value, Bytes& out) {
  std::string error;
  if (!write(value, out, error)) return fail(std::move(error));
  return {};
}

Result<Bytes> encode_value(const PackNode& value) {
  Bytes out;
  std::string error;
  if (!write(value, out, error)) return fail(std::move(error));
  return out;
}

}  // namespace qv::codec
