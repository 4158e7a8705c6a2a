#include "qv/codec/records.hpp"

#include <fmt/format.h>

#include "byte_order.hpp"
#include "qv/codec/decoder.hpp"
#include "qv/codec/encoder.hpp"

namespace qv::codec {

namespace {

using detail::load_le;
using detail::store_le;

constexpr std::size_t kLengthsSize = 8;

// Route and tag of a first header value [route, tag, ...].
void take_route(const PackNode& first, FrameRecord& record) {
  const auto array = first.if_array();
  if (!array || array->size() < 2) return;
  if (auto route = as_integer((*array)[0])) {
    record.route = *route;
    record.tag = &(*array)[1];
  }
}

// The record's header values, moved into the document's arena so that the
// record can refer to them as one list.
NodeList keep_values(const std::vector<PackNode>& values, NodeArena& arena) {
  if (values.empty()) return {};
  auto* items = static_cast<PackNode*>(arena.allocate(values.size() * sizeof(PackNode)));
  std::copy(values.begin(), values.end(), items);
  return NodeList(items, values.size());
}

// The body [from, to) of `payload`, shared through `owner`.
SharedBytes slice(ByteView payload, std::size_t from, std::size_t to, std::shared_ptr<const Bytes>& owner) {
  if (from == to) return {};
  if (!owner) owner = std::make_shared<const Bytes>(payload.begin(), payload.end());
  return SharedBytes(owner, from, to);
}

}  // namespace

void parse_records(ByteView payload, std::size_t start, std::size_t end, unsigned depth,
                   std::vector<FrameRecord>& out, std::shared_ptr<const Bytes>& owner,
                   const std::shared_ptr<PackDocument>& document) {
  if (end > payload.size()) end = payload.size();
  NodeArena& arena = document->arena();
  std::vector<PackNode> values;
  std::size_t pos = start;
  while (pos < end && end - pos >= kLengthsSize) {
    std::size_t length = load_le<4>(payload.data() + pos);
    std::size_t header = load_le<4>(payload.data() + pos + 4);
    // A damaged record length makes the record take the rest; a damaged
    // header length makes the whole record header.
    if (length < kLengthsSize || length > end - pos) length = end - pos;
    if (header < kLengthsSize || header > length) header = length;

    FrameRecord record;
    record.offset = pos;
    record.length = length;
    record.document = document;
    PackReader reader(payload, pos + kLengthsSize);
    auto first = decode_value(reader, arena);
    if (!first) {
      record.error = std::move(first.error());
      record.body = slice(payload, pos + header, pos + length, owner);
      out.push_back(std::move(record));
      pos += length;
      continue;
    }
    take_route(*first, record);

    if (record.route == Int(kBundleRoute) && depth <= kMaxBundleDepth) {
      // The value after a bundle's first header value says nothing we use;
      // the records inside follow it.
      auto skipped = decode_value(reader, arena);
      if (!skipped) {
        record.error = std::move(skipped.error());
        out.push_back(std::move(record));
      } else {
        parse_records(payload, reader.pos, pos + length, depth + 1, out, owner, document);
      }
      pos += length;
      continue;
    }

    // Header values until the header's end. The reader is bounded by the
    // payload only, so the last value may run past it; the body still
    // starts at the header length.
    values.clear();
    while (reader.pos < pos + header) {
      auto value = decode_value(reader, arena);
      if (!value) {
        record.error = std::move(value.error());
        break;
      }
      values.push_back(*value);
    }
    record.values = keep_values(values, arena);
    record.body = slice(payload, pos + header, pos + length, owner);
    out.push_back(std::move(record));
    pos += length;
  }
}

std::vector<FrameRecord> split_frames(ByteView payload) {
  std::vector<FrameRecord> records;
  std::shared_ptr<const Bytes> owner;
  if (payload.size() < kLengthsSize) return records;
  auto document = std::make_shared<PackDocument>(NodeArena(payload.size()), PackNode());
  parse_records(payload, 0, payload.size(), 0, records, owner, document);
  return records;
}

std::vector<FrameRecord> split_shared_frames(std::shared_ptr<const Bytes> payload) {
  std::vector<FrameRecord> records;
  const ByteView bytes(*payload);
  if (bytes.size() < kLengthsSize) return records;
  auto document = std::make_shared<PackDocument>(NodeArena(bytes.size()), PackNode());
  parse_records(bytes, 0, bytes.size(), 0, records, payload, document);
  return records;
}

Result<Bytes> reroute_request(ByteView record) {
  PackReader reader(record, kLengthsSize);
  auto decoded = decode_value(reader);
  if (!decoded) return fail(std::move(decoded.error()));
  // An owning copy of the first header value, with its route replaced.
  PackValue first = decoded->root().to_value();
  Array* elements = first.if_array();
  if (!elements || elements->empty()) return fail("cabecalho sem rota");
  (*elements)[0] = PackValue(Int(kMapChunkRoute));
  const PackValue empty_payload(Array{PackValue(Array{}), PackValue(Array{}), PackValue(Array{}),
                                      PackValue(Array{})});
  return build_record(first, {empty_payload});
}

Result<Bytes> build_record(const PackValue& first, const std::vector<PackValue>& values,
                           ByteView body) {
  Bytes header;
  if (auto written = write_value(first, header); !written) return fail(std::move(written.error()));
  for (const PackValue& value : values) {
    if (auto written = write_value(value, header); !written) return fail(std::move(written.error()));
  }
  const std::uint64_t header_length = header.size() + kLengthsSize;
  const std::uint64_t total_length = header_length + body.size();
  if (total_length > 0xffffffffull) return fail(fmt::format("tamanho {} nao cabe no formato", total_length));
  Bytes out;
  out.reserve(total_length);
  store_le<4>(out, total_length);
  store_le<4>(out, header_length);
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace qv::codec
