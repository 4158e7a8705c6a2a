#include "qv/codec/records.hpp"

namespace qv::codec {

std::vector<FrameRecord> split_frames(ByteView payload) { return {}; }
void parse_records(ByteView payload, std::size_t start, std::size_t end, unsigned depth,
                   std::vector<FrameRecord>& out) {}
Result<Bytes> reroute_request(ByteView record) { return fail("not yet"); }
Result<Bytes> build_record(const PackValue& first, const std::vector<PackValue>& values,
                           ByteView body) {
  return fail("not yet");
}

}  // namespace qv::codec
