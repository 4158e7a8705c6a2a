// Game values: the owning in-memory form of the tagged values in the
// game's binary messages, for building and encoding them. Decoded values
// are read-only documents of nodes (pack_node.hpp); PackNode::to_value
// copies one into a PackValue.
//
// A PackValue is one of eight kinds: Nil, Bool, Int (signed 128-bit, so
// every integer the wire can carry fits, unsigned 64-bit ones stay
// positive), Float (64-bit), Str (UTF-8 text), Bin (bytes), Array and Map.
// A Map keeps its text keys unique and in the order each key was first
// inserted. Values are plain data: any thread may read a value that no
// thread writes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace qv::codec {

using Int = signed __int128;
using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

class PackValue;
class Map;
using Array = std::vector<PackValue>;

struct Nil {
  bool operator==(const Nil&) const = default;
};

enum class Kind { Nil, Bool, Int, Float, Str, Bin, Array, Map };

// An ordered map from text key to value. Inserting a key that is already
// present replaces its value and leaves the key where it first appeared.
class Map {
 public:
  using Entry = std::pair<std::string, PackValue>;
  using Entries = std::vector<Entry>;

  Map();
  Map(const Map& other);
  Map(Map&& other) noexcept;
  Map& operator=(const Map& other);
  Map& operator=(Map&& other) noexcept;
  ~Map();

  void insert_or_assign(std::string key, PackValue value);
  // The value stored under `key`, or nullptr.
  const PackValue* find(std::string_view key) const;

  std::size_t size() const;
  bool empty() const;
  const Entries& entries() const { return entries_; }
  const Entry* begin() const;
  const Entry* end() const;

  // Equal when both hold the same entries in the same order.
  bool operator==(const Map& other) const;

 private:
  struct Index;

  Entries entries_;
  // Key -> position in entries_, built once a map grows past a few entries
  // so that decoding a large map stays linear. Not copied; rebuilt on need.
  std::unique_ptr<Index> index_;
};

namespace detail {

// A T kept out of line, owned like a member: copies copy the T, moves move
// the pointer. Holding the two larger kinds (Str, Map) this way keeps every
// PackValue at 32 bytes. An empty box stands for an empty T, so empty
// texts and maps allocate nothing and a moved-from box still reads as
// empty.
template <class T>
class Boxed {
 public:
  Boxed() = default;
  explicit Boxed(T value) {
    if (!value.empty()) ptr_ = make(std::move(value));
  }
  Boxed(const Boxed& other) : ptr_(other.ptr_ ? make(*other.ptr_) : nullptr) {}
  Boxed(Boxed&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  Boxed& operator=(const Boxed& other) {
    if (this != &other) {
      Boxed copy(other);
      std::swap(ptr_, copy.ptr_);
    }
    return *this;
  }
  Boxed& operator=(Boxed&& other) noexcept {
    if (this != &other) {
      reset();
      ptr_ = std::exchange(other.ptr_, nullptr);
    }
    return *this;
  }
  ~Boxed() { reset(); }

  const T& get() const { return ptr_ ? *ptr_ : empty(); }
  T& get_mutable() {
    if (!ptr_) ptr_ = make(T());
    return *ptr_;
  }

  bool operator==(const Boxed& other) const { return get() == other.get(); }

 private:
  static const T& empty() {
    static const T value{};
    return value;
  }
  static T* make(T value) { return new T(std::move(value)); }
  void reset() noexcept {
    delete ptr_;
    ptr_ = nullptr;
  }

  T* ptr_ = nullptr;
};

}  // namespace detail

class PackValue {
 public:
  PackValue() noexcept { set_kind(Kind::Nil); }
  PackValue(Nil) noexcept : PackValue() {}
  PackValue(bool b) noexcept { emplace<bool>(Kind::Bool, b); }
  PackValue(Int i) noexcept { emplace<Int>(Kind::Int, i); }
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, Int>)
  PackValue(T i) noexcept : PackValue(static_cast<Int>(i)) {}
  PackValue(double f) noexcept { emplace<double>(Kind::Float, f); }
  PackValue(std::string s) { emplace<Text>(Kind::Str, std::move(s)); }
  PackValue(std::string_view s) : PackValue(std::string(s)) {}
  PackValue(const char* s) : PackValue(std::string(s)) {}
  PackValue(Bytes b) noexcept { emplace<Bytes>(Kind::Bin, std::move(b)); }
  PackValue(Array a) noexcept { emplace<Array>(Kind::Array, std::move(a)); }
  PackValue(Map m) { emplace<MapBox>(Kind::Map, std::move(m)); }

  PackValue(const PackValue& other) { copy_from(other); }
  PackValue(PackValue&& other) noexcept { move_from(other); }
  PackValue& operator=(const PackValue& other) {
    if (this != &other) {
      PackValue copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  PackValue& operator=(PackValue&& other) noexcept {
    if (this != &other) {
      if (kind() >= Kind::Str) destroy();
      move_from(other);
    }
    return *this;
  }
  ~PackValue() {
    // Most values are numbers: test inline, call rarely.
    if (kind() >= Kind::Str) destroy();
  }

  Kind kind() const { return static_cast<Kind>(raw_[kKindByte]); }
  bool is_nil() const { return kind() == Kind::Nil; }

  // Each returns the content when the value is of that kind, else nullptr.
  const bool* if_bool() const { return get<bool>(Kind::Bool); }
  const Int* if_int() const { return get<Int>(Kind::Int); }
  const double* if_float() const { return get<double>(Kind::Float); }
  const std::string* if_str() const {
    const Text* box = get<Text>(Kind::Str);
    return box ? &box->get() : nullptr;
  }
  const Bytes* if_bin() const { return get<Bytes>(Kind::Bin); }
  const Array* if_array() const { return get<Array>(Kind::Array); }
  const Map* if_map() const {
    const MapBox* box = get<MapBox>(Kind::Map);
    return box ? &box->get() : nullptr;
  }
  Array* if_array() { return get<Array>(Kind::Array); }
  Map* if_map() {
    MapBox* box = get<MapBox>(Kind::Map);
    return box ? &box->get_mutable() : nullptr;
  }

  // Same kind and same content. Floats compare as numbers (NaN != NaN).
  bool operator==(const PackValue& other) const;

 private:
  using Text = detail::Boxed<std::string>;
  using MapBox = detail::Boxed<Map>;

  // The content lives at the start of raw_ and the kind in the byte after
  // the largest content, so that a value takes 32 bytes: a tagged union
  // would put the tag after the union's alignment padding and take 48.
  static constexpr std::size_t kKindByte = 24;
  static_assert(sizeof(Int) <= kKindByte && sizeof(Bytes) <= kKindByte &&
                sizeof(Array) <= kKindByte && sizeof(Text) <= kKindByte &&
                sizeof(MapBox) <= kKindByte);

  void set_kind(Kind kind) noexcept { raw_[kKindByte] = static_cast<unsigned char>(kind); }

  template <class T, class... Args>
  void emplace(Kind kind, Args&&... args) {
    std::construct_at(reinterpret_cast<T*>(raw_), std::forward<Args>(args)...);
    set_kind(kind);
  }
  template <class T>
  const T* get(Kind kind) const {
    return this->kind() == kind ? std::launder(reinterpret_cast<const T*>(raw_)) : nullptr;
  }
  template <class T>
  T* get(Kind kind) {
    return this->kind() == kind ? std::launder(reinterpret_cast<T*>(raw_)) : nullptr;
  }
  template <class T>
  T& as() {
    return *std::launder(reinterpret_cast<T*>(raw_));
  }

  void copy_from(const PackValue& other);
  // Leaves `other` of the same kind with moved-from content, as a moved-from
  // variant would be.
  void move_from(PackValue& other) noexcept;
  void destroy() noexcept;

  alignas(Int) unsigned char raw_[32];
};

// Defined here, where PackValue is complete.
inline std::size_t Map::size() const { return entries_.size(); }
inline bool Map::empty() const { return entries_.empty(); }
inline const Map::Entry* Map::begin() const { return entries_.data(); }
inline const Map::Entry* Map::end() const { return entries_.data() + entries_.size(); }

inline void PackValue::destroy() noexcept {
  switch (kind()) {
    case Kind::Str: std::destroy_at(&as<Text>()); break;
    case Kind::Bin: std::destroy_at(&as<Bytes>()); break;
    case Kind::Array: std::destroy_at(&as<Array>()); break;
    case Kind::Map: std::destroy_at(&as<MapBox>()); break;
    default: break;  // Nil, Bool, Int and Float hold plain bytes.
  }
}

inline void PackValue::move_from(PackValue& other) noexcept {
  switch (other.kind()) {
    case Kind::Str: emplace<Text>(Kind::Str, std::move(other.as<Text>())); break;
    case Kind::Bin: emplace<Bytes>(Kind::Bin, std::move(other.as<Bytes>())); break;
    case Kind::Array: emplace<Array>(Kind::Array, std::move(other.as<Array>())); break;
    case Kind::Map: emplace<MapBox>(Kind::Map, std::move(other.as<MapBox>())); break;
    default: std::memcpy(raw_, other.raw_, sizeof(raw_)); break;
  }
}

inline void PackValue::copy_from(const PackValue& other) {
  switch (other.kind()) {
    case Kind::Str: emplace<Text>(Kind::Str, *other.get<Text>(Kind::Str)); break;
    case Kind::Bin: emplace<Bytes>(Kind::Bin, *other.get<Bytes>(Kind::Bin)); break;
    case Kind::Array: emplace<Array>(Kind::Array, *other.get<Array>(Kind::Array)); break;
    case Kind::Map: emplace<MapBox>(Kind::Map, *other.get<MapBox>(Kind::Map)); break;
    default: std::memcpy(raw_, other.raw_, sizeof(raw_)); break;
  }
}

// The number of a Bool (false 0, true 1) or an Int; nullopt for any other
// kind. This is what the game's records and map chunks read as "an integer".
std::optional<Int> as_integer(const PackValue& value);

// Decimal digits of `value`, with "-" in front when negative.
std::string int_to_text(Int value);

// Texts and byte strings as bytes, for building and comparing payloads.
inline ByteView as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace qv::codec
