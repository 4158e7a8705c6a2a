// Game values: the in-memory form of the tagged values in the game's
// binary messages.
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
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "qv/codec/value_allocator.hpp"

namespace qv::codec {

using Int = signed __int128;
using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

class PackValue;
class Map;
using Array = std::vector<PackValue, ValueAllocator<PackValue>>;

struct Nil {
  bool operator==(const Nil&) const = default;
};

enum class Kind { Nil, Bool, Int, Float, Str, Bin, Array, Map };

// An ordered map from text key to value. Inserting a key that is already
// present replaces its value and leaves the key where it first appeared.
class Map {
 public:
  using Entry = std::pair<std::string, PackValue>;
  using Entries = std::vector<Entry, ValueAllocator<Entry>>;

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
// PackValue at 32 bytes, which is what large decoded answers spend their
// time writing and reading. An empty box stands for an empty T, so empty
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
  static T* make(T value) {
    ValueAllocator<T> allocator;
    T* p = allocator.allocate(1);
    try {
      return std::construct_at(p, std::move(value));
    } catch (...) {
      allocator.deallocate(p, 1);
      throw;
    }
  }
  void reset() noexcept {
    if (ptr_) {
      std::destroy_at(ptr_);
      ValueAllocator<T>().deallocate(ptr_, 1);
      ptr_ = nullptr;
    }
  }

  T* ptr_ = nullptr;
};

}  // namespace detail

class PackValue {
 public:
  using Storage = std::variant<Nil, bool, Int, double, detail::Boxed<std::string>, Bytes, Array,
                               detail::Boxed<Map>>;

  PackValue() = default;
  PackValue(Nil) {}
  PackValue(bool b) : storage_(b) {}
  PackValue(Int i) : storage_(i) {}
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, Int>)
  PackValue(T i) : storage_(static_cast<Int>(i)) {}
  PackValue(double f) : storage_(f) {}
  PackValue(std::string s) : storage_(detail::Boxed<std::string>(std::move(s))) {}
  PackValue(std::string_view s) : storage_(detail::Boxed<std::string>(std::string(s))) {}
  PackValue(const char* s) : storage_(detail::Boxed<std::string>(std::string(s))) {}
  PackValue(Bytes b) : storage_(std::move(b)) {}
  PackValue(Array a) : storage_(std::move(a)) {}
  PackValue(Map m) : storage_(detail::Boxed<Map>(std::move(m))) {}

  Kind kind() const { return static_cast<Kind>(storage_.index()); }
  bool is_nil() const { return kind() == Kind::Nil; }

  // Each returns the content when the value is of that kind, else nullptr.
  const bool* if_bool() const { return std::get_if<bool>(&storage_); }
  const Int* if_int() const { return std::get_if<Int>(&storage_); }
  const double* if_float() const { return std::get_if<double>(&storage_); }
  const std::string* if_str() const {
    const auto* box = std::get_if<detail::Boxed<std::string>>(&storage_);
    return box ? &box->get() : nullptr;
  }
  const Bytes* if_bin() const { return std::get_if<Bytes>(&storage_); }
  const Array* if_array() const { return std::get_if<Array>(&storage_); }
  const Map* if_map() const {
    const auto* box = std::get_if<detail::Boxed<Map>>(&storage_);
    return box ? &box->get() : nullptr;
  }
  Array* if_array() { return std::get_if<Array>(&storage_); }
  Map* if_map() {
    auto* box = std::get_if<detail::Boxed<Map>>(&storage_);
    return box ? &box->get_mutable() : nullptr;
  }

  const Storage& storage() const { return storage_; }
  Storage& storage() { return storage_; }

  // Same kind and same content. Floats compare as numbers (NaN != NaN).
  bool operator==(const PackValue& other) const { return storage_ == other.storage_; }

 private:
  Storage storage_;
};

// Defined here, where PackValue is complete.
inline std::size_t Map::size() const { return entries_.size(); }
inline bool Map::empty() const { return entries_.empty(); }
inline const Map::Entry* Map::begin() const { return entries_.data(); }
inline const Map::Entry* Map::end() const { return entries_.data() + entries_.size(); }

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
