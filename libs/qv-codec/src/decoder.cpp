// The decoder reads and builds one value in a single pass. Every container
// is allocated once, at its declared size, in the arena; a declared count is
// trusted only as far as the bytes left can back it (see read_array), and a
// count beyond that means the value fails, so from there on the bytes are
// only walked (check_value) to find the error that a full read would meet.
//
// A format fault anywhere in the value takes precedence over an oversized
// map key (see read_map): after such a key the rest of the value is only
// checked, not built, and the key's error is reported when no fault follows.
// Recursion is bounded by kMaxDepth.
#include "qv/codec/decoder.hpp"

#include <fmt/format.h>

#include <cstring>
#include <memory>
#include <unordered_map>

#include "byte_order.hpp"
#include "node_access.hpp"
#include "qv/codec/value_text.hpp"
#include "utf8.hpp"

namespace qv::codec {

namespace {

using detail::load_le;
using detail::NodeAccess;

// Bound on the text of a map key that is not a Str (see read_map).
constexpr std::size_t kKeyTextPerByte = 16;
constexpr std::size_t kKeyTextSlack = 64;
// Maps up to this many entries find a repeated key by looking at each;
// beyond it a hash index keeps a hostile map of a million keys linear.
constexpr std::size_t kIndexThreshold = 16;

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

// True when the `n` bytes at `p` are all ASCII; meant for short texts.
inline bool is_ascii(const std::uint8_t* p, std::size_t n) {
  std::uint8_t seen = 0;
  for (std::size_t i = 0; i < n; ++i) seen |= p[i];
  return seen < 0x80;
}

class Decoder {
 public:
  Decoder(PackReader& reader, NodeArena& arena)
      : reader_(reader), arena_(arena), data_(reader.bytes.data()), size_(reader.bytes.size()), pos_(reader.pos) {}

  Result<PackNode> decode() {
    PackNode value;
    const bool read_ok = read(value, 0);
    reader_.pos = pos_;
    if (!read_ok) return fail(std::move(error_));
    if (!key_error_.empty()) return fail(std::move(key_error_));
    return value;
  }

 private:
  std::size_t left() const { return pos_ < size_ ? size_ - pos_ : 0; }
  // Bytes left that no open container has promised to an element yet.
  std::size_t unpromised() const {
    const std::size_t bytes = left();
    return bytes > promised_ ? bytes - promised_ : 0;
  }

  // Records the error and returns false. Kept out of line, so that the
  // reading functions stay small.
  enum class Fault { End, Depth, Field, Str, Bin, Ext };
  [[gnu::cold, gnu::noinline]] bool failure(Fault fault, std::size_t at) {
    switch (fault) {
      case Fault::End: error_ = fmt::format("fim inesperado do buffer em {}", at); break;
      case Fault::Depth: error_ = fmt::format("aninhamento demais em {}", at); break;
      case Fault::Field: error_ = fmt::format("leitura fora do buffer em {}", at); break;
      case Fault::Str: error_ = fmt::format("string truncada em {}", at); break;
      case Fault::Bin: error_ = fmt::format("bin truncado em {}", at); break;
      case Fault::Ext: error_ = fmt::format("ext truncado em {}", at); break;
    }
    return false;
  }
  [[gnu::cold, gnu::noinline]] bool unknown_format(std::uint8_t b, std::size_t at) {
    error_ = fmt::format("byte de formato desconhecido 0x{:02x} em {}", b, at);
    return false;
  }

  // Walks the value at pos exactly as read() does, building nothing; used
  // once the value is known to fail, or an oversized key has failed it.
  bool check_value(unsigned depth);
  bool check_values(std::uint64_t count, unsigned depth) {
    for (std::uint64_t i = 0; i < count; ++i) {
      if (!check_value(depth)) return false;
    }
    return true;
  }
  // Stops building: the rest of the value, `count` values at `depth`, is
  // only walked.
  bool check_rest(std::uint64_t count, unsigned depth) {
    building_ = false;
    return check_values(count, depth);
  }
  // Reads the `width`-byte length or number that follows a format byte into
  // `n` and moves past it; leaves `n` alone when the format carries none.
  bool read_field(std::uint8_t width, std::uint64_t& n) {
    if (width == 0) return true;
    if (left() < width) return failure(Fault::Field, pos_);
    n = load_width(data_ + pos_, width);
    pos_ += width;
    return true;
  }
  // Reads the value at pos into `out` and advances past it. Once building_
  // is off it only checks.
  bool read(PackNode& out, unsigned depth);
  bool read_array(std::uint64_t count, unsigned depth, PackNode& out);
  bool read_map(std::uint64_t count, unsigned depth, PackNode& out);
  // The `n` text bytes at pos, valid UTF-8 or repaired, copied into the
  // arena; fails when fewer are left.
  bool read_text(std::uint64_t n, std::string_view& out);
  // When the value at pos is a Str that may be read at `depth`, reads its
  // text into `out` and returns true; a truncated text sets error_. Returns
  // false, having read nothing, for any other value.
  bool read_text_key(unsigned depth, std::string_view& out);
  std::string_view keep(std::string_view text) {
    if (text.empty()) return {};
    void* block = arena_.allocate(text.size());
    std::memcpy(block, text.data(), text.size());
    return {static_cast<const char*>(block), text.size()};
  }

  PackReader& reader_;
  NodeArena& arena_;
  const std::uint8_t* data_;
  std::size_t size_;
  // The read position, kept here and handed back to reader_ at the end.
  std::size_t pos_;
  std::string error_;      // the format fault that stops the decoding
  std::string key_error_;  // the first oversized map key, if any
  bool building_ = true;
  // Element places of the open containers not yet started; each will take
  // at least one of the bytes left.
  std::size_t promised_ = 0;
};

bool Decoder::check_value(unsigned depth) {
  if (depth > kMaxDepth) return failure(Fault::Depth, pos_);
  if (left() == 0) return failure(Fault::End, pos_);
  const std::uint8_t b = data_[pos_++];
  const Format f = kFormats.entries[b];
  std::uint64_t n = 0;
  if (!read_field(f.width, n)) return false;
  switch (f.shape) {
    case Shape::Fixed:
      return true;
    case Shape::Str:
      if (f.width == 0) n = b & 0x1f;
      if (left() < n) return failure(Fault::Str, pos_);
      pos_ += n;
      return true;
    case Shape::Bin:
      if (left() < n) return failure(Fault::Bin, pos_);
      pos_ += n;
      return true;
    case Shape::Ext:
      if (f.width == 0) n = f.fixed;
      if (left() == 0) return failure(Fault::Ext, pos_);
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
  return unknown_format(b, pos_ - 1);
}

bool Decoder::read_text(std::uint64_t n, std::string_view& out) {
  if (left() < n) return failure(Fault::Str, pos_);
  const ByteView bytes(data_ + pos_, static_cast<std::size_t>(n));
  pos_ += n;
  if (n == 0) {
    out = {};
    return true;
  }
  if ((n <= 32 && is_ascii(bytes.data(), bytes.size())) || detail::is_valid_utf8(bytes)) {
    out = keep({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  } else {
    std::string repaired;
    detail::append_utf8_replacing(bytes, repaired);
    out = keep(repaired);
  }
  return true;
}

bool Decoder::read(PackNode& out, unsigned depth) {
  if (!building_) return check_value(depth);
  if (depth > kMaxDepth) return failure(Fault::Depth, pos_);
  if (left() == 0) return failure(Fault::End, pos_);
  const std::uint8_t b = data_[pos_++];
  if (b <= 0x7f) {
    NodeAccess::set_int(out, b);
    return true;
  }
  if (b >= 0xe0) {
    NodeAccess::set_int(out, static_cast<std::int8_t>(b));
    return true;
  }
  const Format f = kFormats.entries[b];
  std::uint64_t n = 0;
  if (!read_field(f.width, n)) return false;
  switch (f.shape) {
    case Shape::Fixed:
      switch (b) {
        case 0xc0: NodeAccess::set_nil(out); return true;
        case 0xc2: NodeAccess::set_bool(out, false); return true;
        case 0xc3: NodeAccess::set_bool(out, true); return true;
        case 0xca: {
          float v;
          const auto bits = static_cast<std::uint32_t>(n);
          std::memcpy(&v, &bits, 4);
          NodeAccess::set_float(out, static_cast<double>(v));
          return true;
        }
        case 0xcb: {
          double v;
          std::memcpy(&v, &n, 8);
          NodeAccess::set_float(out, v);
          return true;
        }
        case 0xd0: NodeAccess::set_int(out, static_cast<std::int8_t>(n)); return true;
        case 0xd1: NodeAccess::set_int(out, static_cast<std::int16_t>(n)); return true;
        case 0xd2: NodeAccess::set_int(out, static_cast<std::int32_t>(n)); return true;
        case 0xd3: NodeAccess::set_int(out, static_cast<std::int64_t>(n)); return true;
        default: NodeAccess::set_uint(out, n); return true;  // 0xcc..0xcf
      }
    case Shape::Str: {
      if (f.width == 0) n = b & 0x1f;
      std::string_view text;
      if (!read_text(n, text)) return false;
      NodeAccess::set_str(out, text.data(), text.size());
      return true;
    }
    case Shape::Bin: {
      if (left() < n) return failure(Fault::Bin, pos_);
      const std::string_view bytes = keep({reinterpret_cast<const char*>(data_ + pos_), static_cast<std::size_t>(n)});
      pos_ += n;
      NodeAccess::set_bin(out, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      return true;
    }
    case Shape::Ext: {
      if (f.width == 0) n = f.fixed;
      if (left() == 0) return failure(Fault::Ext, pos_);
      // A short extension keeps the data bytes that are there; the position
      // moves by the declared length anyway, so every later read from this
      // reader fails.
      const std::size_t type_pos = pos_;
      const std::size_t available = size_ - (type_pos + 1);
      const std::size_t taken = n < available ? static_cast<std::size_t>(n) : available;
      const std::string_view data = keep({reinterpret_cast<const char*>(data_ + type_pos + 1), taken});
      pos_ = type_pos + 1 + static_cast<std::size_t>(n);
      auto* entries = static_cast<NodeEntry*>(arena_.allocate(2 * sizeof(NodeEntry)));
      new (entries) NodeEntry{"__ext__", {}};
      NodeAccess::set_int(entries[0].value, data_[type_pos]);
      new (entries + 1) NodeEntry{"data", {}};
      NodeAccess::set_bin(entries[1].value, reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
      NodeAccess::set_map(out, entries, 2);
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
  return unknown_format(b, pos_ - 1);
}

bool Decoder::read_array(std::uint64_t count, unsigned depth, PackNode& out) {
  // Every element takes at least one byte, and so does every place the
  // containers around this one still have to fill: a count beyond the bytes
  // left for it cannot be met, and the value fails somewhere ahead.
  if (count > unpromised()) return check_rest(count, depth + 1);
  if (count == 0) {
    NodeAccess::set_array(out, nullptr, 0);
    return true;
  }
  auto* items = static_cast<PackNode*>(arena_.allocate(static_cast<std::size_t>(count) * sizeof(PackNode)));
  NodeAccess::set_array(out, items, static_cast<std::size_t>(count));
  if (depth + 1 > kMaxDepth) return read(items[0], depth + 1);  // fails
  const std::size_t outer_promised = promised_;
  const std::uint8_t* const data = data_;
  const std::size_t size = size_;
  // Scalars, most of the elements of a game answer, are read here without
  // a call; the position is kept in a local across a run of them.
  std::size_t pos = pos_;
  for (std::size_t i = 0; i < count; ++i) {
    PackNode& slot = items[i];
    if (pos < size) {
      const std::uint8_t b = data[pos];
      if (b <= 0x7f) {
        NodeAccess::set_int(slot, b);
        ++pos;
        continue;
      }
      if (b >= 0xe0) {
        NodeAccess::set_int(slot, static_cast<std::int8_t>(b));
        ++pos;
        continue;
      }
      if (b >= 0xcc && b <= 0xd3) {
        const std::size_t width = std::size_t(1) << ((b - 0xcc) & 3);
        if (size - pos - 1 >= width) {
          const std::uint64_t n = load_width(data + pos + 1, static_cast<std::uint8_t>(width));
          switch (b) {
            case 0xd0: NodeAccess::set_int(slot, static_cast<std::int8_t>(n)); break;
            case 0xd1: NodeAccess::set_int(slot, static_cast<std::int16_t>(n)); break;
            case 0xd2: NodeAccess::set_int(slot, static_cast<std::int32_t>(n)); break;
            case 0xd3: NodeAccess::set_int(slot, static_cast<std::int64_t>(n)); break;
            default: NodeAccess::set_uint(slot, n); break;
          }
          pos += 1 + width;
          continue;
        }
      } else if (b == 0xc0) {
        NodeAccess::set_nil(slot);
        ++pos;
        continue;
      } else if (b == 0xc2 || b == 0xc3) {
        NodeAccess::set_bool(slot, b == 0xc3);
        ++pos;
        continue;
      } else if ((b & 0xe0) == 0xa0) {
        // A short text of ASCII bytes, the usual name or key.
        const std::size_t n = b & 0x1f;
        if (size - pos - 1 >= n && is_ascii(data + pos + 1, n)) {
          const std::string_view text = keep({reinterpret_cast<const char*>(data + pos + 1), n});
          NodeAccess::set_str(slot, text.data(), text.size());
          pos += 1 + n;
          continue;
        }
      } else if ((b & 0xe0) == 0x80) {
        // A small array or map: read() would only dispatch it.
        pos_ = pos + 1;
        promised_ = outer_promised + static_cast<std::size_t>(count - i - 1);
        const bool read_ok = b & 0x10 ? read_array(b & 0x0f, depth + 1, slot) : read_map(b & 0x0f, depth + 1, slot);
        if (!read_ok) return false;
        if (!building_) return check_values(count - i - 1, depth + 1);
        pos = pos_;
        continue;
      }
    }
    // A longer value, or a missing one: read() takes it. The places after
    // this one are still to come.
    pos_ = pos;
    promised_ = outer_promised + static_cast<std::size_t>(count - i - 1);
    if (!read(slot, depth + 1)) return false;
    if (!building_) return check_values(count - i - 1, depth + 1);
    pos = pos_;
  }
  pos_ = pos;
  promised_ = outer_promised;
  return true;
}

bool Decoder::read_text_key(unsigned depth, std::string_view& out) {
  if (depth > kMaxDepth || left() == 0) return false;
  const std::uint8_t b = data_[pos_];
  const Format f = kFormats.entries[b];
  if (f.shape != Shape::Str) return false;
  ++pos_;
  std::uint64_t n = b & 0x1f;
  if (!read_field(f.width, n)) return true;  // the failure is recorded
  if (!read_text(n, out)) return true;
  return true;
}

bool Decoder::read_map(std::uint64_t count, unsigned depth, PackNode& out) {
  // A key and a value per entry, each at least one byte (see read_array).
  if (2 * count > unpromised()) return check_rest(2 * count, depth + 1);
  if (count == 0) {
    NodeAccess::set_map(out, nullptr, 0);
    return true;
  }
  auto* entries = static_cast<NodeEntry*>(arena_.allocate(static_cast<std::size_t>(count) * sizeof(NodeEntry)));
  const std::size_t outer_promised = promised_;
  std::size_t filled = 0;
  // Key -> place in entries, once the map has more than a few keys.
  std::unique_ptr<std::unordered_map<std::string_view, std::size_t>> index;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t later = 2 * static_cast<std::size_t>(count - i - 1);
    promised_ = outer_promised + later + 1;
    const std::size_t key_pos = pos_;
    std::string_view key;
    if (read_text_key(depth + 1, key)) {
      if (!error_.empty()) return false;
    } else {
      PackNode key_value;
      if (!read(key_value, depth + 1)) return false;
      if (!building_) return check_values(later + 1, depth + 1);
      std::string key_text = value_repr(key_value);
      // A key that is itself a map with such keys is rendered with its
      // inner key texts quoted, which doubles their backslashes: nested
      // keys grow exponentially with depth. An honest key renders in a few
      // bytes per encoded byte, so a far longer text marks a hostile input.
      // A format fault later in the value still decides its error, so the
      // rest is checked before this one is reported.
      const std::size_t key_size = pos_ - key_pos;
      if (key_text.size() > kKeyTextPerByte * key_size + kKeyTextSlack) {
        key_error_ = fmt::format("chave grande demais em {}", key_pos);
        return check_rest(later + 1, depth + 1);
      }
      key = keep(key_text);
    }
    // A repeated key keeps its first place and takes the later value.
    NodeEntry* entry = nullptr;
    if (index) {
      const auto [found, inserted] = index->try_emplace(key, filled);
      if (!inserted) entry = &entries[found->second];
    } else {
      for (std::size_t j = 0; j < filled; ++j) {
        if (entries[j].key == key) {
          entry = &entries[j];
          break;
        }
      }
    }
    if (!entry) {
      entry = new (entries + filled) NodeEntry{key, {}};
      ++filled;
      if (!index && filled == kIndexThreshold) {
        index = std::make_unique<std::unordered_map<std::string_view, std::size_t>>();
        for (std::size_t j = 0; j < filled; ++j) index->emplace(entries[j].key, j);
      }
    }
    promised_ = outer_promised + later;
    if (!read(entry->value, depth + 1)) return false;
    if (!building_) return check_values(later, depth + 1);
  }
  promised_ = outer_promised;
  NodeAccess::set_map(out, entries, filled);
  return true;
}

}  // namespace

Result<PackNode> decode_value(PackReader& reader, NodeArena& arena) {
  Decoder decoder(reader, arena);
  return decoder.decode();
}

Result<PackDocument> decode_value(PackReader& reader) {
  NodeArena arena(reader.remaining());
  auto root = decode_value(reader, arena);
  if (!root) return fail(std::move(root.error()));
  return PackDocument(std::move(arena), *root);
}

}  // namespace qv::codec
