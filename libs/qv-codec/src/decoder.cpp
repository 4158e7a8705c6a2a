// The decoder walks the bytes once, recursing into arrays and maps up to
// kMaxDepth. Elements of an array are gathered on one scratch stack shared
// by the whole decode and moved into an exactly sized vector once the array
// is complete, so memory only grows with elements actually read, never with
// a declared count, and each array costs a single allocation.
#include "qv/codec/decoder.hpp"

#include <fmt/format.h>

#include <cstring>

#include "byte_order.hpp"
#include "qv/codec/value_text.hpp"
#include "utf8.hpp"

namespace qv::codec {

namespace {

using detail::load_le;

// Bound on the text of a map key that is not a Str (see read_map).
constexpr std::size_t kKeyTextPerByte = 16;
constexpr std::size_t kKeyTextSlack = 64;

class Decoder {
 public:
  explicit Decoder(PackReader& reader) : reader_(reader), data_(reader.bytes.data()), size_(reader.bytes.size()) {}

  bool read_value(unsigned depth, PackValue& out);
  std::string take_error() { return std::move(error_); }

 private:
  std::size_t left() const { return reader_.pos < size_ ? size_ - reader_.pos : 0; }

  template <class... Args>
  bool failure(fmt::format_string<Args...> text, Args&&... args) {
    error_ = fmt::format(text, std::forward<Args>(args)...);
    return false;
  }

  // Reads an N-byte little-endian field; fails at the field's start.
  template <std::size_t N>
  bool read_field(std::uint64_t& v) {
    if (left() < N) return failure("leitura fora do buffer em {}", reader_.pos);
    v = load_le<N>(data_ + reader_.pos);
    reader_.pos += N;
    return true;
  }

  bool read_scalar(std::uint8_t format, PackValue& out);
  bool read_str(std::uint64_t n, PackValue& out);
  bool read_bin(std::uint64_t n, PackValue& out);
  bool read_ext(std::uint64_t n, PackValue& out);
  bool read_array(std::uint64_t count, unsigned depth, PackValue& out);
  bool read_map(std::uint64_t count, unsigned depth, PackValue& out);

  PackReader& reader_;
  const std::uint8_t* data_;
  std::size_t size_;
  std::vector<PackValue> scratch_;  // elements of the arrays being read
  std::string error_;
};

bool Decoder::read_value(unsigned depth, PackValue& out) {
  if (depth > kMaxDepth) return failure("aninhamento demais em {}", reader_.pos);
  if (left() == 0) return failure("fim inesperado do buffer em {}", reader_.pos);
  const std::uint8_t format = data_[reader_.pos++];
  if (format <= 0x7f) {
    out = PackValue(Int(format));
    return true;
  }
  if (format >= 0xe0) {
    out = PackValue(Int(static_cast<std::int8_t>(format)));
    return true;
  }
  if (format <= 0x8f) return read_map(format & 0x0f, depth, out);
  if (format <= 0x9f) return read_array(format & 0x0f, depth, out);
  if (format <= 0xbf) return read_str(format & 0x1f, out);
  std::uint64_t n = 0;
  switch (format) {
    case 0xdc:
      if (!read_field<2>(n)) return false;
      return read_array(n, depth, out);
    case 0xdd:
      if (!read_field<4>(n)) return false;
      return read_array(n, depth, out);
    case 0xde:
      if (!read_field<2>(n)) return false;
      return read_map(n, depth, out);
    case 0xdf:
      if (!read_field<4>(n)) return false;
      return read_map(n, depth, out);
    default:
      return read_scalar(format, out);
  }
}

bool Decoder::read_scalar(std::uint8_t format, PackValue& out) {
  std::uint64_t v = 0;
  switch (format) {
    case 0xc0:
      out = PackValue();
      return true;
    case 0xc2:
      out = PackValue(false);
      return true;
    case 0xc3:
      out = PackValue(true);
      return true;
    case 0xc4:
      return read_field<1>(v) && read_bin(v, out);
    case 0xc5:
      return read_field<2>(v) && read_bin(v, out);
    case 0xc6:
      return read_field<4>(v) && read_bin(v, out);
    case 0xc7:
      return read_field<1>(v) && read_ext(v, out);
    case 0xc8:
      return read_field<2>(v) && read_ext(v, out);
    case 0xc9:
      return read_field<4>(v) && read_ext(v, out);
    case 0xca: {
      if (!read_field<4>(v)) return false;
      float f;
      const auto bits = static_cast<std::uint32_t>(v);
      std::memcpy(&f, &bits, 4);
      out = PackValue(static_cast<double>(f));
      return true;
    }
    case 0xcb: {
      if (!read_field<8>(v)) return false;
      double d;
      std::memcpy(&d, &v, 8);
      out = PackValue(d);
      return true;
    }
    case 0xcc:
      if (!read_field<1>(v)) return false;
      out = PackValue(Int(v));
      return true;
    case 0xcd:
      if (!read_field<2>(v)) return false;
      out = PackValue(Int(v));
      return true;
    case 0xce:
      if (!read_field<4>(v)) return false;
      out = PackValue(Int(v));
      return true;
    case 0xcf:
      if (!read_field<8>(v)) return false;
      out = PackValue(Int(v));
      return true;
    case 0xd0:
      if (!read_field<1>(v)) return false;
      out = PackValue(Int(static_cast<std::int8_t>(v)));
      return true;
    case 0xd1:
      if (!read_field<2>(v)) return false;
      out = PackValue(Int(static_cast<std::int16_t>(v)));
      return true;
    case 0xd2:
      if (!read_field<4>(v)) return false;
      out = PackValue(Int(static_cast<std::int32_t>(v)));
      return true;
    case 0xd3:
      if (!read_field<8>(v)) return false;
      out = PackValue(Int(static_cast<std::int64_t>(v)));
      return true;
    case 0xd4:
      return read_ext(1, out);
    case 0xd5:
      return read_ext(2, out);
    case 0xd6:
      return read_ext(4, out);
    case 0xd7:
      return read_ext(8, out);
    case 0xd8:
      return read_ext(16, out);
    case 0xd9:
      return read_field<1>(v) && read_str(v, out);
    case 0xda:
      return read_field<2>(v) && read_str(v, out);
    case 0xdb:
      return read_field<4>(v) && read_str(v, out);
    default:  // 0xc1, the one format byte that means nothing
      return failure("byte de formato desconhecido 0x{:02x} em {}", format, reader_.pos - 1);
  }
}

bool Decoder::read_str(std::uint64_t n, PackValue& out) {
  if (left() < n) return failure("string truncada em {}", reader_.pos);
  std::string text;
  detail::append_utf8_replacing(ByteView(data_ + reader_.pos, n), text);
  reader_.pos += n;
  out = PackValue(std::move(text));
  return true;
}

bool Decoder::read_bin(std::uint64_t n, PackValue& out) {
  if (left() < n) return failure("bin truncado em {}", reader_.pos);
  Bytes bytes(data_ + reader_.pos, data_ + reader_.pos + n);
  reader_.pos += n;
  out = PackValue(std::move(bytes));
  return true;
}

bool Decoder::read_ext(std::uint64_t n, PackValue& out) {
  if (left() == 0) return failure("ext truncado em {}", reader_.pos);
  const std::size_t type_pos = reader_.pos;
  const Int type = data_[type_pos];
  // A short extension keeps what is there; the position still moves by the
  // declared length, so any later read from this reader fails.
  const std::size_t available = size_ - (type_pos + 1);
  const std::size_t taken = n < available ? static_cast<std::size_t>(n) : available;
  Bytes data(data_ + type_pos + 1, data_ + type_pos + 1 + taken);
  reader_.pos = type_pos + 1 + static_cast<std::size_t>(n);
  Map map;
  map.insert_or_assign("__ext__", PackValue(type));
  map.insert_or_assign("data", PackValue(std::move(data)));
  out = PackValue(std::move(map));
  return true;
}

bool Decoder::read_array(std::uint64_t count, unsigned depth, PackValue& out) {
  const std::size_t mark = scratch_.size();
  for (std::uint64_t i = 0; i < count; ++i) {
    PackValue element;
    if (!read_value(depth + 1, element)) {
      scratch_.resize(mark);
      return false;
    }
    scratch_.push_back(std::move(element));
  }
  Array array;
  array.reserve(scratch_.size() - mark);
  for (std::size_t i = mark; i < scratch_.size(); ++i) array.push_back(std::move(scratch_[i]));
  scratch_.resize(mark);
  out = PackValue(std::move(array));
  return true;
}

bool Decoder::read_map(std::uint64_t count, unsigned depth, PackValue& out) {
  Map map;
  for (std::uint64_t i = 0; i < count; ++i) {
    PackValue key;
    const std::size_t key_pos = reader_.pos;
    if (!read_value(depth + 1, key)) return false;
    std::string key_text;
    if (std::string* text = std::get_if<std::string>(&key.storage())) {
      key_text = std::move(*text);
    } else {
      key_text = value_repr(key);
      // A key that is itself a map with such keys is rendered with its
      // inner key texts quoted, which doubles their backslashes: nested
      // keys grow exponentially with depth. An honest key renders in a few
      // bytes per encoded byte, so a far longer text marks a hostile input.
      const std::size_t key_size = reader_.pos - key_pos;
      if (key_text.size() > kKeyTextPerByte * key_size + kKeyTextSlack) {
        return failure("chave grande demais em {}", key_pos);
      }
    }
    PackValue value;
    if (!read_value(depth + 1, value)) return false;
    map.insert_or_assign(std::move(key_text), std::move(value));
  }
  out = PackValue(std::move(map));
  return true;
}

}  // namespace

Result<PackValue> decode_value(PackReader& reader) {
  Decoder decoder(reader);
  PackValue value;
  if (!decoder.read_value(0, value)) return fail(decoder.take_error());
  return value;
}

}  // namespace qv::codec
