// The decoder makes two passes over one value. The first, check_value,
// walks the bytes exactly as the format reads and reports the first fault
// with its position, allocating nothing; a declared count costs only the
// bytes its elements really occupy, since each element is at least one
// byte. The second, build, runs only over bytes the first pass accepted, so
// each array's count is then a count of elements known to be present: the
// array is allocated once at its exact size and every element is built in
// place. Recursion in both passes is bounded by kMaxDepth.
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
      : reader_(reader), data_(reader.bytes.data()), size_(reader.bytes.size()) {}

  Result<PackValue> decode() {
    const std::size_t start = reader_.pos;
    if (!check_value(0)) return fail(std::move(error_));
    const std::size_t end = reader_.pos;
    reader_.pos = start;
    PackValue value;
    if (!build(value)) return fail(std::move(error_));
    reader_.pos = end;
    return value;
  }

 private:
  std::size_t left() const { return reader_.pos < size_ ? size_ - reader_.pos : 0; }

  template <class... Args>
  bool failure(fmt::format_string<Args...> text, Args&&... args) {
    error_ = fmt::format(text, std::forward<Args>(args)...);
    return false;
  }

  // First pass: the value at pos is well formed; advances past it.
  bool check_value(unsigned depth) {
    if (depth > kMaxDepth) return failure("aninhamento demais em {}", reader_.pos);
    if (left() == 0) return failure("fim inesperado do buffer em {}", reader_.pos);
    const std::uint8_t b = data_[reader_.pos++];
    const Format f = kFormats.entries[b];
    std::uint64_t n = 0;
    if (f.width != 0) {
      if (left() < f.width) return failure("leitura fora do buffer em {}", reader_.pos);
      n = load_width(data_ + reader_.pos, f.width);
      reader_.pos += f.width;
    }
    switch (f.shape) {
      case Shape::Fixed:
        return true;
      case Shape::Str:
        if (f.width == 0) n = b & 0x1f;
        if (left() < n) return failure("string truncada em {}", reader_.pos);
        reader_.pos += n;
        return true;
      case Shape::Bin:
        if (left() < n) return failure("bin truncado em {}", reader_.pos);
        reader_.pos += n;
        return true;
      case Shape::Ext:
        if (f.width == 0) n = f.fixed;
        if (left() == 0) return failure("ext truncado em {}", reader_.pos);
        // A short extension is kept; the position moves by the declared
        // length anyway, so every later read from this reader fails.
        reader_.pos += 1 + n;
        return true;
      case Shape::Array:
        if (f.width == 0) n = b & 0x0f;
        for (std::uint64_t i = 0; i < n; ++i) {
          if (!check_value(depth + 1)) return false;
        }
        return true;
      case Shape::Map:
        if (f.width == 0) n = b & 0x0f;
        for (std::uint64_t i = 0; i < 2 * n; ++i) {
          if (!check_value(depth + 1)) return false;
        }
        return true;
      case Shape::Unknown:
        break;
    }
    return failure("byte de formato desconhecido 0x{:02x} em {}", b, reader_.pos - 1);
  }

  // Second pass, over checked bytes: builds the value at pos into `out`,
  // which holds Nil (trivially destructible, so it is built over in place).
  bool build(PackValue& out);
  bool build_map(std::uint64_t count, PackValue& out);

  PackReader& reader_;
  const std::uint8_t* data_;
  std::size_t size_;
  std::string error_;
};

bool Decoder::build(PackValue& out) {
  const std::uint8_t b = data_[reader_.pos++];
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
  if (f.width != 0) {
    n = load_width(data_ + reader_.pos, f.width);
    reader_.pos += f.width;
  }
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
      std::string text;
      detail::append_utf8_replacing(ByteView(data_ + reader_.pos, n), text);
      reader_.pos += n;
      std::construct_at(&out, std::move(text));
      return true;
    }
    case Shape::Bin: {
      const std::uint8_t* p = data_ + reader_.pos;
      reader_.pos += n;
      std::construct_at(&out, Bytes(p, p + n));
      return true;
    }
    case Shape::Ext: {
      if (f.width == 0) n = f.fixed;
      const std::size_t type_pos = reader_.pos;
      const std::size_t available = size_ - (type_pos + 1);
      const std::size_t taken = n < available ? static_cast<std::size_t>(n) : available;
      const std::uint8_t* p = data_ + type_pos + 1;
      reader_.pos = type_pos + 1 + static_cast<std::size_t>(n);
      Map map;
      map.insert_or_assign("__ext__", PackValue(Int(data_[type_pos])));
      map.insert_or_assign("data", PackValue(Bytes(p, p + taken)));
      std::construct_at(&out, std::move(map));
      return true;
    }
    case Shape::Array: {
      if (f.width == 0) n = b & 0x0f;
      // The first pass found all n elements in the bytes.
      Array array;
      array.reserve(static_cast<std::size_t>(n));
      for (std::uint64_t i = 0; i < n; ++i) {
        if (!build(array.emplace_back())) return false;
      }
      std::construct_at(&out, std::move(array));
      return true;
    }
    case Shape::Map:
      if (f.width == 0) n = b & 0x0f;
      return build_map(n, out);
    case Shape::Unknown:
      break;
  }
  return true;  // not reached: the first pass rejects 0xc1
}

bool Decoder::build_map(std::uint64_t count, PackValue& out) {
  Map map;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::size_t key_pos = reader_.pos;
    PackValue key;
    if (!build(key)) return false;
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
    if (!build(value)) return false;
    map.insert_or_assign(std::move(key_text), std::move(value));
  }
  std::construct_at(&out, std::move(map));
  return true;
}

}  // namespace

Result<PackValue> decode_value(PackReader& reader) {
  Decoder decoder(reader);
  return decoder.decode();
}

}  // namespace qv::codec
