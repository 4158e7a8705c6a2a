#include "qv/codec/pack_value.hpp"

#include <algorithm>
#include <unordered_map>

namespace qv::codec {

// Maps up to this many entries are searched linearly; beyond it an index
// keeps inserting a key O(1), so a hostile map of a million keys decodes in
// linear time.
constexpr std::size_t kIndexThreshold = 16;

struct Map::Index {
  std::unordered_map<std::string, std::size_t> positions;
};

Map::Map() = default;
Map::Map(const Map& other) : entries_(other.entries_) {}
Map::Map(Map&& other) noexcept = default;
Map& Map::operator=(const Map& other) {
  if (this != &other) {
    entries_ = other.entries_;
    index_.reset();
  }
  return *this;
}
Map& Map::operator=(Map&& other) noexcept = default;
Map::~Map() = default;

void Map::insert_or_assign(std::string key, PackValue value) {
  if (entries_.size() < kIndexThreshold) {
    for (auto& entry : entries_) {
      if (entry.first == key) {
        entry.second = std::move(value);
        return;
      }
    }
    entries_.emplace_back(std::move(key), std::move(value));
    return;
  }
  if (!index_) {
    index_ = std::make_unique<Index>();
    index_->positions.reserve(entries_.size() * 2);
    for (std::size_t i = 0; i < entries_.size(); ++i) index_->positions.emplace(entries_[i].first, i);
  }
  auto [it, inserted] = index_->positions.try_emplace(key, entries_.size());
  if (!inserted) {
    entries_[it->second].second = std::move(value);
    return;
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

const PackValue* Map::find(std::string_view key) const {
  if (index_) {
    auto it = index_->positions.find(std::string(key));
    return it == index_->positions.end() ? nullptr : &entries_[it->second].second;
  }
  for (const auto& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

bool Map::operator==(const Map& other) const { return entries_ == other.entries_; }

bool PackValue::operator==(const PackValue& other) const {
  if (kind() != other.kind()) return false;
  switch (kind()) {
    case Kind::Nil: return true;
    case Kind::Bool: return *if_bool() == *other.if_bool();
    case Kind::Int: return *if_int() == *other.if_int();
    case Kind::Float: return *if_float() == *other.if_float();
    case Kind::Str: return *if_str() == *other.if_str();
    case Kind::Bin: return *if_bin() == *other.if_bin();
    case Kind::Array: return *if_array() == *other.if_array();
    case Kind::Map: return *if_map() == *other.if_map();
  }
  return false;
}

std::optional<Int> as_integer(const PackValue& value) {
  if (const Int* i = value.if_int()) return *i;
  if (const bool* b = value.if_bool()) return *b ? 1 : 0;
  return std::nullopt;
}

std::string int_to_text(Int value) {
  // Work on the magnitude as unsigned so that -2^127 does not overflow.
  using U = unsigned __int128;
  U magnitude = value < 0 ? U(0) - static_cast<U>(value) : static_cast<U>(value);
  char digits[40];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + static_cast<int>(magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  std::string text;
  text.reserve(n + 1);
  if (value < 0) text.push_back('-');
  while (n > 0) text.push_back(digits[--n]);
  return text;
}

}  // namespace qv::codec
