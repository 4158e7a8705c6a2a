// Hostile bytes into the record splitter, the map-chunk views over every
// record, and the request rebuilder.
#include <cstdint>
#include <cstdlib>

#include "qv/codec/map_chunk.hpp"
#include "qv/codec/records.hpp"
#include "qv/codec/value_text.hpp"

using namespace qv::codec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView input(data, size);
  std::size_t houses = 0;
  for (const FrameRecord& record : split_frames(input)) {
    if (record.offset + record.length > size) std::abort();
    if (record.route.has_value() != (record.tag != nullptr)) std::abort();
    const auto marches = collect_marches(record.values);
    for (const MapObjectView& object : collect_map_objects(record.values)) {
      if (!object.is_house()) continue;
      ++houses;
      for (const MarchView& march : marches) {
        if (march_targets_house(march, object.position[0], object.position[1], object.position[2]) &&
            march.player) {
          (void)value_text(*march.player);
        }
      }
    }
  }
  if (auto rebuilt = reroute_request(input)) {
    const auto records = split_frames(*rebuilt);
    // One record, all header, whose header values decode again.
    if (records.size() != 1 || records[0].error || !records[0].body.empty()) std::abort();
  }
  return houses == static_cast<std::size_t>(-1) ? 1 : 0;
}
