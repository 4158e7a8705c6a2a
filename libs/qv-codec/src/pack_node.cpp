#include "qv/codec/pack_node.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "node_access.hpp"

namespace qv::codec {

namespace {

// Chunks stay below the C library's default threshold for mapping memory
// straight from the kernel, so that a freed answer's chunks serve the next
// answer from the heap instead of costing fresh pages every time.
constexpr std::size_t kSmallestChunk = 512;
constexpr std::size_t kLargestChunk = 64 * 1024;
// A node per input byte is the most a value can take (plus its texts).
constexpr std::size_t kHintFactor = sizeof(PackNode);

}  // namespace

struct NodeArena::Chunk {
  Chunk* next;
  std::size_t size;  // usable bytes after the header
};

NodeArena::NodeArena(std::size_t size_hint)
    : next_size_(std::clamp(size_hint * kHintFactor, kSmallestChunk, kLargestChunk)) {}

NodeArena::NodeArena(NodeArena&& other) noexcept
    : cursor_(std::exchange(other.cursor_, nullptr)),
      limit_(std::exchange(other.limit_, nullptr)),
      chunks_(std::exchange(other.chunks_, nullptr)),
      next_size_(other.next_size_) {}

NodeArena& NodeArena::operator=(NodeArena&& other) noexcept {
  if (this != &other) {
    release();
    cursor_ = std::exchange(other.cursor_, nullptr);
    limit_ = std::exchange(other.limit_, nullptr);
    chunks_ = std::exchange(other.chunks_, nullptr);
    next_size_ = other.next_size_;
  }
  return *this;
}

NodeArena::~NodeArena() { release(); }

void NodeArena::release() noexcept {
  while (chunks_) {
    Chunk* next = chunks_->next;
    ::operator delete(chunks_);
    chunks_ = next;
  }
  cursor_ = limit_ = nullptr;
}

void* NodeArena::refill(std::size_t bytes) {
  constexpr std::size_t header = (sizeof(Chunk) + 7) & ~std::size_t(7);
  if (bytes > next_size_ / 2 && bytes > kSmallestChunk) {
    // A large block gets a chunk of its own; the current chunk goes on
    // serving the small ones.
    auto* chunk = static_cast<Chunk*>(::operator new(header + bytes));
    chunk->size = bytes;
    if (chunks_) {
      chunk->next = chunks_->next;
      chunks_->next = chunk;
    } else {
      chunk->next = nullptr;
      chunks_ = chunk;
    }
    return reinterpret_cast<unsigned char*>(chunk) + header;
  }
  const std::size_t size = next_size_;
  next_size_ = std::min(next_size_ * 2, kLargestChunk);
  auto* chunk = static_cast<Chunk*>(::operator new(header + size));
  chunk->size = size;
  chunk->next = chunks_;
  chunks_ = chunk;
  cursor_ = reinterpret_cast<unsigned char*>(chunk) + header;
  limit_ = cursor_ + size;
  void* block = cursor_;
  cursor_ += bytes;
  return block;
}

const PackNode* NodeMap::find(std::string_view key) const {
  for (const NodeEntry& entry : entries_) {
    if (entry.key == key) return &entry.value;
  }
  return nullptr;
}

PackValue PackNode::to_value() const {
  switch (kind()) {
    case Kind::Nil: return PackValue();
    case Kind::Bool: return PackValue(*if_bool());
    case Kind::Int: return PackValue(*if_int());
    case Kind::Float: return PackValue(*if_float());
    case Kind::Str: return PackValue(std::string(*if_str()));
    case Kind::Bin: {
      const ByteView bytes = *if_bin();
      return PackValue(Bytes(bytes.begin(), bytes.end()));
    }
    case Kind::Array: {
      const NodeList items = *if_array();
      Array array;
      array.reserve(items.size());
      for (const PackNode& item : items) array.push_back(item.to_value());
      return PackValue(std::move(array));
    }
    case Kind::Map: {
      Map map;
      for (const auto& [key, value] : *if_map()) map.insert_or_assign(std::string(key), value.to_value());
      return PackValue(std::move(map));
    }
  }
  return PackValue();
}

bool operator==(const PackNode& node, const PackValue& value) {
  if (node.kind() != value.kind()) return false;
  switch (node.kind()) {
    case Kind::Nil: return true;
    case Kind::Bool: return *node.if_bool() == *value.if_bool();
    case Kind::Int: return *node.if_int() == *value.if_int();
    case Kind::Float: return *node.if_float() == *value.if_float();
    case Kind::Str: return *node.if_str() == *value.if_str();
    case Kind::Bin: {
      const ByteView a = *node.if_bin();
      const Bytes& b = *value.if_bin();
      return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }
    case Kind::Array: {
      const NodeList a = *node.if_array();
      const Array& b = *value.if_array();
      return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                                [](const PackNode& x, const PackValue& y) { return x == y; });
    }
    case Kind::Map: {
      const NodeMap a = *node.if_map();
      const Map& b = *value.if_map();
      return a.size() == b.size() &&
             std::equal(a.begin(), a.end(), b.begin(), [](const NodeEntry& x, const Map::Entry& y) {
               return x.key == y.first && x.value == y.second;
             });
    }
  }
  return false;
}

bool operator==(const PackNode& a, const PackNode& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Nil: return true;
    case Kind::Bool: return *a.if_bool() == *b.if_bool();
    case Kind::Int: return *a.if_int() == *b.if_int();
    case Kind::Float: return *a.if_float() == *b.if_float();
    case Kind::Str: return *a.if_str() == *b.if_str();
    case Kind::Bin: {
      const ByteView x = *a.if_bin(), y = *b.if_bin();
      return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin());
    }
    case Kind::Array: {
      const NodeList x = *a.if_array(), y = *b.if_array();
      return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin());
    }
    case Kind::Map: {
      const NodeMap x = *a.if_map(), y = *b.if_map();
      return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](const NodeEntry& p, const NodeEntry& q) {
               return p.key == q.key && p.value == q.value;
             });
    }
  }
  return false;
}

std::optional<Int> as_integer(const PackNode& node) {
  if (auto i = node.if_int()) return *i;
  if (auto b = node.if_bool()) return Int(*b ? 1 : 0);
  return std::nullopt;
}

std::vector<PackValue> to_values(NodeList nodes) {
  std::vector<PackValue> values;
  values.reserve(nodes.size());
  for (const PackNode& node : nodes) values.push_back(node.to_value());
  return values;
}

namespace {

using detail::NodeAccess;

const char* copy_text(NodeArena& arena, const void* data, std::size_t size) {
  if (size == 0) return nullptr;
  void* block = arena.allocate(size);
  std::memcpy(block, data, size);
  return static_cast<const char*>(block);
}

void copy_into(const PackValue& value, PackNode& out, NodeArena& arena) {
  switch (value.kind()) {
    case Kind::Nil: NodeAccess::set_nil(out); return;
    case Kind::Bool: NodeAccess::set_bool(out, *value.if_bool()); return;
    case Kind::Int: {
      const Int i = *value.if_int();
      if (i < Int(INT64_MIN) || i > Int(UINT64_MAX)) {
        throw std::out_of_range("PackDocument::copy_of: integer beyond 64 bits");
      }
      if (i >= 0) {
        NodeAccess::set_uint(out, static_cast<std::uint64_t>(i));
      } else {
        NodeAccess::set_int(out, static_cast<std::int64_t>(i));
      }
      return;
    }
    case Kind::Float: NodeAccess::set_float(out, *value.if_float()); return;
    case Kind::Str: {
      const std::string& text = *value.if_str();
      NodeAccess::set_str(out, copy_text(arena, text.data(), text.size()), text.size());
      return;
    }
    case Kind::Bin: {
      const Bytes& bytes = *value.if_bin();
      NodeAccess::set_bin(out, reinterpret_cast<const std::uint8_t*>(copy_text(arena, bytes.data(), bytes.size())),
                          bytes.size());
      return;
    }
    case Kind::Array: {
      const Array& array = *value.if_array();
      auto* items = static_cast<PackNode*>(arena.allocate(array.size() * sizeof(PackNode)));
      for (std::size_t i = 0; i < array.size(); ++i) copy_into(array[i], *new (items + i) PackNode(), arena);
      NodeAccess::set_array(out, items, array.size());
      return;
    }
    case Kind::Map: {
      const Map& map = *value.if_map();
      auto* entries = static_cast<NodeEntry*>(arena.allocate(map.size() * sizeof(NodeEntry)));
      std::size_t i = 0;
      for (const auto& [key, element] : map) {
        NodeEntry* entry = new (entries + i++) NodeEntry();
        entry->key = std::string_view(copy_text(arena, key.data(), key.size()), key.size());
        copy_into(element, entry->value, arena);
      }
      NodeAccess::set_map(out, entries, map.size());
      return;
    }
  }
}

}  // namespace

PackDocument PackDocument::copy_of(const PackValue& value) {
  PackDocument document;
  copy_into(value, document.root_, document.arena_);
  return document;
}

}  // namespace qv::codec
