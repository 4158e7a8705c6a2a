// The decoder reads and builds one value in a single pass that never trusts
// a declared count. An array reserves room for its declared elements only as
// far as the bytes left can hold them: every element takes at least one
// byte, and the slots already promised to the arrays around it are counted
// against the same bytes. For honest input that is exactly the declared
// count, so each array is allocated once; a count far beyond the data costs
// no more memory than the input could fill, and the array grows as usual if
// its elements turn out to be more than was reserved.
//
// A format fault anywhere in the value takes precedence over an oversized
// map key (see read_map): after such a key the rest of the value is only
// checked, not built, and the key's error is reported when no fault follows.
// Recursion is bounded by kMaxDepth.
#include "qv/codec/decoder.hpp"

#include <fmt/format.h>

#include <cstring>
#include <memory>

#include "byte_order.hpp"
#include "qv/codec/value_text.hpp"
#include "utf8.hpp"

namespace qv::codec {

namespace {

using detail::load_le;

// Bound on the text of a map key that is not a Str (see build_map).
constexpr std::size_t kKeyTextPerByte = 16;
constexpr std::size_t kKeyTextSlack = 64;

// Width of the count or length field after a format byte, and what follows.
enum class Shape : std::uint8_t {
  Fixed,     // a scalar of `width` bytes (0 for nil, bool, fixint)
  Str,       // length of `width` bytes (0: in the format byte), then bytes
  Bin,       // length of `width` bytes, then bytes
  Ext,       // length of `width` bytes (0: `fixed` data bytes), type, data
  Array,     // count of `width` bytes (0: in the format byte), elements
  Map,       // count of `width` bytes (0: in the format byte), pairs
  Unknown,   // 0xc1
};

struct Format {
  Shape shape;
  std::uint8_t width;
  std::uint8_t fixed;  // fixext data length
};

constexpr Format format_of(std::uint8_t b) {
  if (b <= 0x7f || b >= 0xe0) return {Shape::Fixed, 0, 0};
  if (b <= 0x8f) return {Shape::Map, 0, 0};
  if (b <= 0x9f) return {Shape::Array, 0, 0};
  if (b <= 0xbf) return {Shape::Str, 0, 0};
  switch (b) {
    case 0xc0: case 0xc2: case 0xc3: return {Shape::Fixed, 0, 0};
    case 0xc4: return {Shape::Bin, 1, 0};
    case 0xc5: return {Shape::Bin, 2, 0};
    case 0xc6: return {Shape::Bin, 4, 0};
    case 0xc7: return {Shape::Ext, 1, 0};
    case 0xc8: return {Shape::Ext, 2, 0};
    case 0xc9: return {Shape::Ext, 4, 0};
    case 0xca: return {Shape::Fixed, 4, 0};
    case 0xcb: return {Shape::Fixed, 8, 0};
    case 0xcc: case 0xd0: return {Shape::Fixed, 1, 0};
    case 0xcd: case 0xd1: return {Shape::Fixed, 2, 0};
    case 0xce: case 0xd2: return {Shape::Fixed, 4, 0};
    case 0xcf: case 0xd3: return {Shape::Fixed, 8, 0};
    case 0xd4: return {Shape::Ext, 0, 1};
    case 0xd5: return {Shape::Ext, 0, 2};
    case 0xd6: return {Shape::Ext, 0, 4};
    case 0xd7: return {Shape::Ext, 0, 8};
    case 0xd8: return {Shape::Ext, 0, 16};
    case 0xd9: return {Shape::Str, 1, 0};
    case 0xda: return {Shape::Str, 2, 0};
    case 0xdb: return {Shape::Str, 4, 0};
    case 0xdc: return {Shape::Array, 2, 0};
    case 0xdd: return {Shape::Array, 4, 0};
    case 0xde: return {Shape::Map, 2, 0};
    case 0xdf: return {Shape::Map, 4, 0};
    default: return {Shape::Unknown, 0, 0};
  }
}

struct FormatTable {
  Format entries[256];
  constexpr FormatTable() : entries{} {
    for (int b = 0; b < 256; ++b) entries[b] = format_of(static_cast<std::uint8_t>(b));
  }
};
constexpr FormatTable kFormats;

inline std::uint64_t load_width(const std::uint8_t* p, std::uint8_t width) {
  switch (width) {
    case 1: return p[0];
    case 2: return load_le<2>(p);
    case 4: return load_le<4>(p);
    default: return load_le<8>(p);
  }
}

class Decoder {
 public:
  explicit Decoder(PackReader& reader)
      : reader_(reader), data_(reader.bytes.data()), size_(reader.bytes.size()), pos_(reader.pos) {}

  Result<PackValue> decode() {
    PackValue value;
    const bool read_ok = read(value, 0);
    reader_.pos = pos_;
    if (!read_ok) return fail(std::move(error_));
    if (!key_error_.empty()) return fail(std::move(key_error_));
    return value;
  }

 private:
  std::size_t left() const { return pos_ < size_ ? size_ - pos_ : 0; }

  template <class... Args>
  bool failure(fmt::format_string<Args...> text, Args&&... args) {
    error_ = fmt::format(text, std::forward<Args>(args)...);
    return false;
  }

  // Walks the value at pos exactly as read() does, building nothing; used
  // once an oversized key has decided that the value fails.
  bool check_value(unsigned depth);
  // Reads the `width`-byte length or number that follows a format byte into
  // `n` and moves past it; leaves `n` alone when the format carries none.
  bool read_field(std::uint8_t width, std::uint64_t& n) {
    if (width == 0) return true;
    if (left() < width) return failure("leitura fora do buffer em {}", pos_);
    n = load_width(data_ + pos_, width);
    pos_ += width;
    return true;
  }
  // Reads the value at pos into `out` (which holds Nil) and advances past
  // it. Once building_ is off it only checks.
  bool read(PackValue& out, unsigned depth);
  bool read_array(std::uint64_t count, unsigned depth, PackValue& out);
  bool read_map(std::uint64_t count, unsigned depth, PackValue& out);
  // When the value at pos is a Str that may be read at `depth`, reads its
  // text into `out` and returns true; a truncated text sets error_. Returns
  // false, having read nothing, for any other value.
  bool read_text_key(unsigned depth, std::string& out);
  // Checks `count` more values at `depth`.
  bool check_values(std::uint64_t count, unsigned depth) {
    for (std::uint64_t i = 0; i < count; ++i) {
      if (!check_value(depth)) return false;
    }
    return true;
  }

  PackReader& reader_;
  const std::uint8_t* data_;
  std::size_t size_;
  // The read position, kept here and handed back to reader_ at the end.
  std::size_t pos_;
  std::string error_;      // the format fault that stops the decoding
  std::string key_error_;  // the first oversized map key, if any
  bool building_ = true;
  // Element slots reserved by the open arrays and not yet started; each
  // will take at least one of the bytes left.
  std::size_t promised_ = 0;
};

bool Decoder::check_value(unsigned depth) {
  if (depth > kMaxDepth) return failure("aninhamento demais em {}", pos_);
  if (left() == 0) return failure("fim inesperado do buffer em {}", pos_);
  const std::uint8_t b = data_[pos_++];
  const Format f = kFormats.entries[b];
  std::uint64_t n = 0;
  if (!read_field(f.width, n)) return false;
  switch (f.shape) {
    case Shape::Fixed:
      return true;
    case Shape::Str:
      if (f.width == 0) n = b & 0x1f;
      if (left() < n) return failure("string truncada em {}", pos_);
      pos_ += n;
      return true;
    case Shape::Bin:
      if (left() < n) return failure("bin truncado em {}", pos_);
      pos_ += n;
      return true;
    case Shape::Ext:
      if (f.width == 0) n = f.fixed;
      if (left() == 0) return failure("ext truncado em {}", pos_);
      pos_ += 1 + n;
      return true;
    case Shape::Array:
      if (f.width == 0) n = b & 0x0f;
      return check_values(n, depth + 1);
    case Shape::Map:
      if (f.width == 0) n = b & 0x0f;
      return check_values(2 * n, depth + 1);
    case Shape::Unknown:
      break;
  }
  return failure("byte de formato desconhecido 0x{:02x} em {}", b, pos_ - 1);
}

bool Decoder::read(PackValue& out, unsigned depth) {
  if (!building_) return check_value(depth);
  if (depth > kMaxDepth) return failure("aninhamento demais em {}", pos_);
  if (left() == 0) return failure("fim inesperado do buffer em {}", pos_);
  const std::uint8_t b = data_[pos_++];
  if (b <= 0x7f) {
    std::construct_at(&out, Int(b));
    return true;
  }
  if (b >= 0xe0) {
    std::construct_at(&out, Int(static_cast<std::int8_t>(b)));
    return true;
  }
  const Format f = kFormats.entries[b];
  std::uint64_t n = 0;
  if (!read_field(f.width, n)) return false;
  switch (f.shape) {
    case Shape::Fixed:
      switch (b) {
        case 0xc0: return true;
        case 0xc2: std::construct_at(&out, false); return true;
        case 0xc3: std::construct_at(&out, true); return true;
        case 0xca: {
          float v;
          const auto bits = static_cast<std::uint32_t>(n);
          std::memcpy(&v, &bits, 4);
          std::construct_at(&out, static_cast<double>(v));
          return true;
        }
        case 0xcb: {
          double v;
          std::memcpy(&v, &n, 8);
          std::construct_at(&out, v);
          return true;
        }
        case 0xd0: std::construct_at(&out, Int(static_cast<std::int8_t>(n))); return true;
        case 0xd1: std::construct_at(&out, Int(static_cast<std::int16_t>(n))); return true;
        case 0xd2: std::construct_at(&out, Int(static_cast<std::int32_t>(n))); return true;
        case 0xd3: std::construct_at(&out, Int(static_cast<std::int64_t>(n))); return true;
        default: std::construct_at(&out, Int(n)); return true;  // 0xcc..0xcf
      }
    case Shape::Str: {
      if (f.width == 0) n = b & 0x1f;
      if (left() < n) return failure("string truncada em {}", pos_);
      std::string text;
      detail::append_utf8_replacing(ByteView(data_ + pos_, n), text);
      pos_ += n;
      std::construct_at(&out, std::move(text));
      return true;
    }
    case Shape::Bin: {
      if (left() < n) return failure("bin truncado em {}", pos_);
      const std::uint8_t* p = data_ + pos_;
      pos_ += n;
      std::construct_at(&out, Bytes(p, p + n));
      return true;
    }
    case Shape::Ext: {
      if (f.width == 0) n = f.fixed;
      if (left() == 0) return failure("ext truncado em {}", pos_);
      // A short extension keeps the data bytes that are there; the position
      // moves by the declared length anyway, so every later read from this
      // reader fails.
      const std::size_t type_pos = pos_;
      const std::size_t available = size_ - (type_pos + 1);
      const std::size_t taken = n < available ? static_cast<std::size_t>(n) : available;
      const std::uint8_t* p = data_ + type_pos + 1;
      pos_ = type_pos + 1 + static_cast<std::size_t>(n);
      Map map;
      map.insert_or_assign("__ext__", PackValue(Int(data_[type_pos])));
      map.insert_or_assign("data", PackValue(Bytes(p, p + taken)));
      std::construct_at(&out, std::move(map));
      return true;
    }
    case Shape::Array:
      if (f.width == 0) n = b & 0x0f;
      return read_array(n, depth, out);
    case Shape::Map:
      if (f.width == 0) n = b & 0x0f;
      return read_map(n, depth, out);
    case Shape::Unknown:
      break;
  }
  return failure("byte de formato desconhecido 0x{:02x} em {}", b, pos_ - 1);
}

bool Decoder::read_array(std::uint64_t count, unsigned depth, PackValue& out) {
  // Slots promised by the arrays around this one, not counting the slot
  // this array fills.
  const std::size_t outer_promised = promised_;
  const std::size_t bytes_left = left();
  const std::size_t unpromised = bytes_left > outer_promised ? bytes_left - outer_promised : 0;
  const std::size_t reserved = count < unpromised ? static_cast<std::size_t>(count) : unpromised;
  Array array;
  array.reserve(reserved);
  // One-byte scalars, most of the elements of a game answer, are read here
  // without a call; they have nothing to check but the depth. The position
  // is kept in a local across a run of them.
  const bool scalars_allowed = depth + 1 <= kMaxDepth;
  const std::uint8_t* const data = data_;
  const std::size_t size = size_;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (!building_) return check_values(count - i, depth + 1);
    if (scalars_allowed) {
      std::size_t pos = pos_;
      for (; i < count && pos < size; ++i) {
        const std::uint8_t b = data[pos];
        if (b <= 0x7f) {
          array.emplace_back(Int(b));
        } else if (b >= 0xe0) {
          array.emplace_back(Int(static_cast<std::int8_t>(b)));
        } else if (b == 0xc0) {
          array.emplace_back();
        } else if (b == 0xc2 || b == 0xc3) {
          array.emplace_back(b == 0xc3);
        } else {
          break;
        }
        ++pos;
      }
      pos_ = pos;
      if (i == count) break;
      // Element i is a longer value, or missing: read() takes it.
    }
    // The reserved slots after this one are still to come.
    promised_ = outer_promised + (reserved > i + 1 ? reserved - (i + 1) : 0);
    if (!read(array.emplace_back(), depth + 1)) return false;
  }
  promised_ = outer_promised;
  std::construct_at(&out, std::move(array));
  return true;
}

bool Decoder::read_text_key(unsigned depth, std::string& out) {
  if (depth > kMaxDepth || left() == 0) return false;
  const std::uint8_t b = data_[pos_];
  const Format f = kFormats.entries[b];
  if (f.shape != Shape::Str) return false;
  ++pos_;
  std::uint64_t n = b & 0x1f;
  if (!read_field(f.width, n)) return true;  // the failure is recorded
  if (left() < n) return !failure("string truncada em {}", pos_);
  detail::append_utf8_replacing(ByteView(data_ + pos_, n), out);
  pos_ += n;
  return true;
}

bool Decoder::read_map(std::uint64_t count, unsigned depth, PackValue& out) {
  std::construct_at(&out, Map());
  if (count == 0) return true;
  // The entries go straight into the value's own map.
  Map& map = *out.if_map();
  for (std::uint64_t i = 0; i < count; ++i) {
    if (!building_) return check_values(2 * (count - i), depth + 1);
    const std::size_t key_pos = pos_;
    std::string key_text;
    if (read_text_key(depth + 1, key_text)) {
      if (!error_.empty()) return false;
    } else {
      PackValue key;
      if (!read(key, depth + 1)) return false;
      if (!building_) return check_values(2 * (count - i) - 1, depth + 1);
      key_text = value_repr(key);
      // A key that is itself a map with such keys is rendered with its
      // inner key texts quoted, which doubles their backslashes: nested
      // keys grow exponentially with depth. An honest key renders in a few
      // bytes per encoded byte, so a far longer text marks a hostile input.
      // A format fault later in the value still decides its error, so the
      // rest is checked before this one is reported.
      const std::size_t key_size = pos_ - key_pos;
      if (key_text.size() > kKeyTextPerByte * key_size + kKeyTextSlack) {
        key_error_ = fmt::format("chave grande demais em {}", key_pos);
        building_ = false;
        return check_values(2 * (count - i) - 1, depth + 1);
      }
    }
    PackValue value;
    if (!read(value, depth + 1)) return false;
    map.insert_or_assign(std::move(key_text), std::move(value));
  }
  return true;
}

}  // namespace

Result<PackValue> decode_value(PackReader& reader) {
  Decoder decoder(reader);
  return decoder.decode();
}

}  // namespace qv::codec
