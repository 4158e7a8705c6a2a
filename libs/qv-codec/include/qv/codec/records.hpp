// Records of a game payload.
//
// Every binary body the game page posts and every answer it gets back is a
// sequence of records. A record starts with two little-endian 32-bit
// lengths: L, the whole record including these 8 bytes, and H, where the
// header ends (counted from the record's first byte). The header values run
// from offset 8 to H; the first is an array [route, tag, ...], in a request
// [route, sequence number, ...]. The body is the raw bytes from H to L.
// A record of route 2 is a bundle: after its first header value comes one
// more value, then further records up to the bundle's end.
//
// Splitting never fails as a whole: a damaged record yields a FrameRecord
// with its error and the split goes on. Pure functions; safe from any thread.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "qv/base/result.hpp"
#include "qv/codec/pack_value.hpp"

namespace qv::codec {

// The route of a map-chunk request and of its answer.
inline constexpr int kMapChunkRoute = 312;
// The route of a bundle of further records.
inline constexpr int kBundleRoute = 2;
// Bundles nested deeper than this are kept as ordinary records.
inline constexpr unsigned kMaxBundleDepth = 3;

struct FrameRecord {
  // Element 0 of the first header value, when that value is an array of at
  // least two elements and element 0 is a Bool or an Int.
  std::optional<Int> route;
  // A copy of element 1 of the first header value; present exactly when
  // route is.
  std::optional<PackValue> tag;
  // The header values after the first, up to the first failure.
  std::vector<PackValue> values;
  // The bytes from H to L.
  Bytes body;
  // The decode error that stopped this record's header, if any.
  std::optional<std::string> error;
  // Where the record starts in the payload.
  std::size_t offset = 0;
  // The record length after a damaged length was replaced by "the rest".
  std::size_t length = 0;
};

// The records of `payload` in order, bundles expanded.
std::vector<FrameRecord> split_frames(ByteView payload);

// Appends the records found between `start` and `end` of `payload` to
// `out`; `depth` counts the bundles around them (0 at the top).
// Requires: start <= end <= payload.size().
void parse_records(ByteView payload, std::size_t start, std::size_t end, unsigned depth,
                   std::vector<FrameRecord>& out);

// Rebuilds one whole request record as a route-312 request: the first
// header value with element 0 set to 312 (the rest kept), followed by
// [[], [], [], []], and no body. Fails with the decode or encode text, or
// "cabecalho sem rota" when the first header value is not a non-empty array.
Result<Bytes> reroute_request(ByteView record);

// One record with `first` as its first header value, then `values`, then
// `body`; the two lengths filled in. Fails with the encoder's text.
Result<Bytes> build_record(const PackValue& first, const std::vector<PackValue>& values,
                           ByteView body = {});

}  // namespace qv::codec
