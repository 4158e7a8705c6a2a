// Decoded game values: a read-only document of small nodes in one arena.
//
// The decoder (decoder.hpp) writes every value of an answer as PackNodes of
// 16 bytes into one NodeArena: the kind, a length and an 8-byte payload.
// Numbers sit in the payload (every integer the wire can carry fits: signed
// 64-bit, or unsigned 64-bit above 2^63 - 1 with a flag); texts, bytes,
// array elements and map entries live elsewhere in the same arena and the
// payload points at them. Nothing in a node owns anything: the arena frees
// all of it in one go.
//
// Ownership. A PackDocument owns its arena and its root node. Every node,
// NodeList, NodeMap, text view and byte view taken from a document borrows
// from it and must not outlive it; what must outlive it is copied out with
// PackNode::to_value(), which gives an owning PackValue (pack_value.hpp).
// PackValue stays the type for building and encoding values; a node and a
// value compare equal when they have the same kind and content.
//
// A document is filled by one thread and read-only afterwards; any number
// of threads may then read it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "qv/codec/pack_value.hpp"

namespace qv::codec {

namespace detail {
struct NodeAccess;
}  // namespace detail

// Memory for the nodes, texts and bytes of decoded values: bump-allocated
// from chunks that are freed together when the arena goes. Move-only.
class NodeArena {
 public:
  // `size_hint` is the number of input bytes about to be decoded; it only
  // sizes the first chunk (decoded values take at most a few dozen bytes
  // per input byte, and the chunks stay small whatever the hint).
  explicit NodeArena(std::size_t size_hint = 0);
  NodeArena(NodeArena&& other) noexcept;
  NodeArena& operator=(NodeArena&& other) noexcept;
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;
  ~NodeArena();

  // `bytes` of memory aligned to 8, valid until the arena goes. Throws
  // std::bad_alloc as operator new does.
  void* allocate(std::size_t bytes) {
    bytes = (bytes + 7) & ~std::size_t(7);
    if (static_cast<std::size_t>(limit_ - cursor_) < bytes) return refill(bytes);
    void* block = cursor_;
    cursor_ += bytes;
    return block;
  }

 private:
  struct Chunk;

  void* refill(std::size_t bytes);
  void release() noexcept;

  unsigned char* cursor_ = nullptr;
  unsigned char* limit_ = nullptr;
  Chunk* chunks_ = nullptr;
  std::size_t next_size_;
};

class PackNode;
struct NodeEntry;

// The content of a node when it is of the kind asked for. Unlike
// std::optional, `*` gives the content by value (texts, lists and maps are
// views), so `for (auto& x : *node.if_array())` and
// `const auto& text = *node.if_str();` never refer to a dead temporary.
template <class T>
class Maybe {
 public:
  Maybe() = default;
  Maybe(std::nullopt_t) {}  // NOLINT: reads as "nothing"
  Maybe(T value) : value_(value), present_(true) {}  // NOLINT: reads as the content

  explicit operator bool() const { return present_; }
  bool has_value() const { return present_; }
  // Requires: has_value().
  T operator*() const { return value_; }
  const T* operator->() const { return &value_; }
  T value_or(T other) const { return present_ ? value_ : other; }

 private:
  T value_{};
  bool present_ = false;
};

using NodeList = std::span<const PackNode>;

// The entries of a decoded map, in the order each key first appeared; keys
// are unique.
class NodeMap {
 public:
  NodeMap() = default;
  explicit NodeMap(std::span<const NodeEntry> entries) : entries_(entries) {}

  using iterator = std::span<const NodeEntry>::iterator;

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // Defined below, where NodeEntry is complete.
  iterator begin() const;
  iterator end() const;
  std::span<const NodeEntry> entries() const { return entries_; }
  // The value stored under `key`, or nullptr. Looks at every entry.
  const PackNode* find(std::string_view key) const;

 private:
  std::span<const NodeEntry> entries_;
};

// One decoded value. Trivially copyable: a copy refers to the same arena,
// so it is valid exactly as long as the node it was copied from.
class PackNode {
 public:
  // A Nil node.
  PackNode() = default;

  Kind kind() const { return static_cast<Kind>(kind_); }
  bool is_nil() const { return kind() == Kind::Nil; }

  // Each gives the content when the node is of that kind, else nothing.
  Maybe<bool> if_bool() const {
    return kind() == Kind::Bool ? Maybe<bool>(payload_.u != 0) : std::nullopt;
  }
  Maybe<Int> if_int() const {
    if (kind() != Kind::Int) return std::nullopt;
    return wide_ ? Int(payload_.u) : Int(payload_.i);
  }
  Maybe<double> if_float() const {
    return kind() == Kind::Float ? Maybe<double>(payload_.f) : std::nullopt;
  }
  Maybe<std::string_view> if_str() const {
    if (kind() != Kind::Str) return std::nullopt;
    return std::string_view(payload_.text, length_);
  }
  Maybe<ByteView> if_bin() const {
    if (kind() != Kind::Bin) return std::nullopt;
    return ByteView(payload_.bytes, length_);
  }
  Maybe<NodeList> if_array() const {
    if (kind() != Kind::Array) return std::nullopt;
    return NodeList(payload_.items, length_);
  }
  Maybe<NodeMap> if_map() const;

  // An owning deep copy, for what must outlive the document.
  PackValue to_value() const;

 private:
  friend struct detail::NodeAccess;

  union Payload {
    std::int64_t i;
    std::uint64_t u;
    double f;
    const char* text;
    const std::uint8_t* bytes;
    const PackNode* items;
    const NodeEntry* entries;
  };

  std::uint8_t kind_ = static_cast<std::uint8_t>(Kind::Nil);
  // Int: the payload is an unsigned number above 2^63 - 1.
  std::uint8_t wide_ = 0;
  std::uint16_t unused_ = 0;
  // Bytes of a Str or Bin, elements of an Array, entries of a Map.
  std::uint32_t length_ = 0;
  Payload payload_{.u = 0};
};

static_assert(sizeof(PackNode) == 16);

// One map entry: its key text and its value.
struct NodeEntry {
  std::string_view key;
  PackNode value;
};

inline NodeMap::iterator NodeMap::begin() const { return entries_.begin(); }
inline NodeMap::iterator NodeMap::end() const { return entries_.end(); }

inline Maybe<NodeMap> PackNode::if_map() const {
  if (kind() != Kind::Map) return std::nullopt;
  return NodeMap(std::span<const NodeEntry>(payload_.entries, length_));
}

// Same kind and same content; floats compare as numbers (NaN != NaN).
bool operator==(const PackNode& node, const PackValue& value);
bool operator==(const PackNode& a, const PackNode& b);

// The number of a Bool (false 0, true 1) or an Int; nullopt for any other
// kind.
std::optional<Int> as_integer(const PackNode& node);

// Owning copies of `nodes`, in order.
std::vector<PackValue> to_values(NodeList nodes);

// An arena and the value decoded into it. Move-only; moving keeps every
// node, view and pointer taken from it valid.
class PackDocument {
 public:
  PackDocument() = default;
  PackDocument(NodeArena arena, PackNode root) : arena_(std::move(arena)), root_(root) {}

  const PackNode& root() const { return root_; }

  // The arena, for filling the document before it is shared; a document
  // behind a shared pointer to const is read-only.
  NodeArena& arena() { return arena_; }

  // A document holding a copy of `value`, for code that must hand built
  // values to readers of decoded ones (tests, stand-ins). Requires: every
  // Int within -2^63..2^64 - 1, what the wire can carry (std::out_of_range
  // otherwise).
  static PackDocument copy_of(const PackValue& value);

 private:
  NodeArena arena_;
  PackNode root_;
};

// A document compares by its root.
inline bool operator==(const PackDocument& document, const PackValue& value) { return document.root() == value; }

}  // namespace qv::codec
