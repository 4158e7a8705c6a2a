// Writing PackNodes: the one place that fills a node's fields. Used by the
// decoder and by the copies from owning values.
#pragma once
#include <cstring>

#include "qv/codec/pack_node.hpp"

namespace qv::codec::detail {

struct NodeAccess {
  static void set_nil(PackNode& node) { node = PackNode(); }
  static void set_bool(PackNode& node, bool b) {
    head(node, Kind::Bool, 0, 0);
    node.payload_.u = b ? 1 : 0;
  }
  static void set_int(PackNode& node, std::int64_t i) {
    head(node, Kind::Int, 0, 0);
    node.payload_.i = i;
  }
  // An unsigned 64-bit number, flagged as such when it is above 2^63 - 1.
  static void set_uint(PackNode& node, std::uint64_t u) {
    head(node, Kind::Int, u >> 63 ? 1 : 0, 0);
    node.payload_.u = u;
  }
  static void set_float(PackNode& node, double f) {
    head(node, Kind::Float, 0, 0);
    node.payload_.f = f;
  }
  // Requires: length < 2^32 for every kind below.
  static void set_str(PackNode& node, const char* text, std::size_t length) {
    head(node, Kind::Str, 0, length);
    node.payload_.text = text;
  }
  static void set_bin(PackNode& node, const std::uint8_t* bytes, std::size_t length) {
    head(node, Kind::Bin, 0, length);
    node.payload_.bytes = bytes;
  }
  static void set_array(PackNode& node, const PackNode* items, std::size_t length) {
    head(node, Kind::Array, 0, length);
    node.payload_.items = items;
  }
  static void set_map(PackNode& node, const NodeEntry* entries, std::size_t length) {
    head(node, Kind::Map, 0, length);
    node.payload_.entries = entries;
  }

 private:
  static void head(PackNode& node, Kind kind, std::uint8_t wide, std::size_t length) {
    node.kind_ = static_cast<std::uint8_t>(kind);
    node.wide_ = wide;
    node.unused_ = 0;
    node.length_ = static_cast<std::uint32_t>(length);
  }
};

}  // namespace qv::codec::detail
