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
#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qv/base/result.hpp"
#include "qv/codec/pack_node.hpp"

namespace qv::codec {

// The route of a map-chunk request and of its answer.
inline constexpr int kMapChunkRoute = 312;
// The route of a bundle of further records.
inline constexpr int kBundleRoute = 2;
// Bundles nested deeper than this are kept as ordinary records.
inline constexpr unsigned kMaxBundleDepth = 3;

// Bytes of one record that share ownership of the payload the record was
// split from, so records keep them without a copy of their own. Read-only.
class SharedBytes {
 public:
  SharedBytes() = default;
  // Requires: from <= to <= owner->size().
  SharedBytes(std::shared_ptr<const Bytes> owner, std::size_t from, std::size_t to)
      : owner_(std::move(owner)), view_(owner_->data() + from, to - from) {}

  const std::uint8_t* data() const { return view_.data(); }
  std::size_t size() const { return view_.size(); }
  bool empty() const { return view_.empty(); }
  auto begin() const { return view_.begin(); }
  auto end() const { return view_.end(); }
  ByteView view() const { return view_; }
  operator ByteView() const { return view_; }  // NOLINT: a view of the same bytes
  // A copy that outlives the payload.
  Bytes copy() const { return Bytes(view_.begin(), view_.end()); }

  friend bool operator==(const SharedBytes& a, ByteView b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  std::shared_ptr<const Bytes> owner_;
  ByteView view_;
};

// One record. Its decoded values live in the answer's document, which every
// record split from the same answer shares: `tag` and `values` stay valid
// as long as some copy of one of those records lives. What must outlive
// the records is copied out (PackNode::to_value).
struct FrameRecord {
  // Element 0 of the first header value, when that value is an array of at
  // least two elements and element 0 is a Bool or an Int.
  std::optional<Int> route;
  // Element 1 of the first header value; present exactly when route is.
  const PackNode* tag = nullptr;
  // The header values after the first, up to the first failure.
  NodeList values;
  // The bytes from H to L, sharing the payload's bytes.
  SharedBytes body;
  // The decode error that stopped this record's header, if any.
  std::optional<std::string> error;
  // Where the record starts in the payload.
  std::size_t offset = 0;
  // The record length after a damaged length was replaced by "the rest".
  std::size_t length = 0;
  // Owner of what `tag` and `values` refer to.
  std::shared_ptr<const PackDocument> document;
};

// The records of `payload` in order, bundles expanded. Record bodies share
// one copy of the payload, made only when some body is not empty.
std::vector<FrameRecord> split_frames(ByteView payload);

// The same over a payload the caller hands over: bodies share it, nothing
// is copied. Requires: payload is not null.
std::vector<FrameRecord> split_shared_frames(std::shared_ptr<const Bytes> payload);

// Appends the records found between `start` and `end` of `payload` to
// `out`; `depth` counts the bundles around them (0 at the top). Their values
// are decoded into `document`, which the records share. `owner`, when set,
// holds the bytes of `payload`; otherwise a copy is made into it for the
// first body that is not empty.
// Requires: start <= end <= payload.size(); `document` is not yet shared
// with a reader.
void parse_records(ByteView payload, std::size_t start, std::size_t end, unsigned depth,
                   std::vector<FrameRecord>& out, std::shared_ptr<const Bytes>& owner,
                   const std::shared_ptr<PackDocument>& document);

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
