// Writes the starting corpus of the fuzz targets: real-shaped map-chunk
// answers and requests, and a few values of every kind.
#include <cstdio>
#include <string>
#include <vector>

#include "qv/codec/encoder.hpp"
#include "qv/codec/testing/map_chunk_builder.hpp"

using namespace qv::codec;

namespace {

bool write(const std::string& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_seeds <values dir> <records dir>\n");
    return 2;
  }
  const std::string values_dir = argv[1];
  const std::string records_dir = argv[2];
  const auto fixture = testing::sample_map_chunk_fixture();

  Map ext;
  ext.insert_or_assign("__ext__", Int(7));
  ext.insert_or_assign("data", Bytes{1, 2, 3});
  const std::vector<PackValue> values = {
      testing::chunk_payload(fixture.world.chunks.begin()->second, 7),
      Array{Nil{}, true, false, Int(-1), Int(300), Int(-70000), Int(1) << 40, 1.5, "text",
            Bytes{0, 255}, ext},
      testing::map_request_value({1, 2, 3}),
  };
  bool ok = true;
  for (std::size_t i = 0; i < values.size(); ++i) {
    auto bytes = encode_value(values[i]);
    ok = ok && bytes && write(values_dir + "/value" + std::to_string(i), *bytes);
  }
  // An extension at the deepest level a value may reach: 64 one-item
  // arrays around a one-byte extension (its map form is a level deeper).
  Bytes deep_extension(64, 0x91);
  deep_extension.insert(deep_extension.end(), {0xd4, 0x01, 0x00});
  ok = ok && write(values_dir + "/deep_extension", deep_extension);
  Bytes both = fixture.answer;
  const Bytes request = testing::map_request_record(9, {17, 18}, {"session"}, as_bytes("body"));
  both.insert(both.end(), request.begin(), request.end());
  ok = ok && write(records_dir + "/answer", fixture.answer);
  ok = ok && write(records_dir + "/request", request);
  ok = ok && write(records_dir + "/answer_and_request", both);
  ok = ok && write(records_dir + "/reroute", testing::game_record(318, Int(77), {Int(5)}, {Int(1)}));
  if (!ok) {
    std::fprintf(stderr, "make_seeds: could not write the seeds\n");
    return 1;
  }
  return 0;
}
