// Decoding a large map-chunk answer (route 312): tens of chunks, thousands
// of map objects and a thousand marches, about what a fast sweep gets per
// request. The same logical value is written in standard MessagePack and
// unpacked by msgpack-cxx in the same run; the program ends by printing the
// throughput ratio ours / msgpack-cxx from the median time of each side's
// repetitions (9, interleaved, unless given on the command line). It
// measures; it never fails on speed.
#include <benchmark/benchmark.h>

#include <msgpack.hpp>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "qv/codec/decoder.hpp"
#include "qv/codec/records.hpp"
#include "qv/codec/testing/map_chunk_builder.hpp"

namespace {

using namespace qv::codec;
namespace cw = qv::codec::testing;

constexpr int kChunks = 40;
constexpr int kObjectsPerChunk = 100;
constexpr int kMarchesPerChunk = 25;

std::vector<cw::WorldChunk> make_chunks() {
  std::mt19937_64 random(20240611);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* syllables[] = {"ar", "bel", "cor", "dun", "el", "fal", "gor", "hal", "is", "jor"};
  auto name = [&] {
    std::string text;
    for (int i = 0, n = 2 + pick(3); i < n; ++i) text += syllables[pick(10)];
    return text;
  };
  constexpr Int k = 37;
  std::vector<cw::WorldChunk> chunks;
  for (int c = 0; c < kChunks; ++c) {
    cw::WorldChunk chunk;
    chunk.chunk_id = 1200 + c;
    for (int i = 0; i < kObjectsPerChunk; ++i) {
      cw::WorldObject object;
      object.k = k;
      object.x = (c % 50) * 20 + pick(20);
      object.y = (c / 50) * 20 + pick(20);
      object.object_id = 100000 + c * 1000 + i;
      object.kind = i == 0 ? 400 : 100 + pick(8) * 50;
      object.object_class = i == 0 ? 10 : 1 + pick(12);
      if (pick(4) == 0) object.marker = PackValue(Int(pick(3)));
      chunk.objects.push_back(object);
    }
    for (int m = 0; m < kMarchesPerChunk; ++m) {
      cw::WorldMarch march;
      march.player = name();
      if (pick(5) != 0) march.units = 100 + pick(50000);
      march.target_k = k;
      march.target_x = pick(1000);
      march.target_y = pick(1000);
      march.origin_x = pick(1000);
      march.origin_y = pick(1000);
      march.departure = 1718000000 + pick(3600);
      march.arrival = march.departure + 60 + pick(7200);
      march.march_id = 5000000 + c * 100 + m;
      chunk.marches.push_back(march);
    }
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

// The answer record and, separately, the bytes of its header values: the
// part that is the tagged-value format and that both decoders read.
struct Answer {
  Bytes record;
  std::size_t values_begin = 0;
  std::size_t values_end = 0;
  PackValue first_header;
  PackValue payloads;
};

const Answer& answer() {
  static const Answer built = [] {
    Answer a;
    const auto chunks = make_chunks();
    a.record = cw::map_chunk_answer(7, chunks, 37);
    const auto records = split_frames(a.record);
    a.first_header = Array{Int(312), Int(7)};
    a.payloads = records.at(0).values[0].to_value();
    a.values_begin = 8;
    a.values_end = a.record.size();
    return a;
  }();
  return built;
}

// Standard (big-endian) MessagePack of the same values.
void pack_standard(const PackValue& value, msgpack::packer<msgpack::sbuffer>& out) {
  switch (value.kind()) {
    case Kind::Nil:
      out.pack_nil();
      return;
    case Kind::Bool:
      if (*value.if_bool()) {
        out.pack_true();
      } else {
        out.pack_false();
      }
      return;
    case Kind::Int: {
      const Int i = *value.if_int();
      if (i >= 0) {
        out.pack_uint64(static_cast<std::uint64_t>(i));
      } else {
        out.pack_int64(static_cast<std::int64_t>(i));
      }
      return;
    }
    case Kind::Float:
      out.pack_double(*value.if_float());
      return;
    case Kind::Str: {
      const std::string& s = *value.if_str();
      out.pack_str(static_cast<std::uint32_t>(s.size()));
      out.pack_str_body(s.data(), static_cast<std::uint32_t>(s.size()));
      return;
    }
    case Kind::Bin: {
      const Bytes& b = *value.if_bin();
      out.pack_bin(static_cast<std::uint32_t>(b.size()));
      out.pack_bin_body(reinterpret_cast<const char*>(b.data()), static_cast<std::uint32_t>(b.size()));
      return;
    }
    case Kind::Array:
      out.pack_array(static_cast<std::uint32_t>(value.if_array()->size()));
      for (const auto& element : *value.if_array()) pack_standard(element, out);
      return;
    case Kind::Map:
      out.pack_map(static_cast<std::uint32_t>(value.if_map()->size()));
      for (const auto& [key, element] : *value.if_map()) {
        out.pack_str(static_cast<std::uint32_t>(key.size()));
        out.pack_str_body(key.data(), static_cast<std::uint32_t>(key.size()));
        pack_standard(element, out);
      }
      return;
  }
}

const msgpack::sbuffer& standard_bytes() {
  static const msgpack::sbuffer buffer = [] {
    msgpack::sbuffer b;
    msgpack::packer<msgpack::sbuffer> packer(b);
    pack_standard(answer().first_header, packer);
    pack_standard(answer().payloads, packer);
    return b;
  }();
  return buffer;
}

void BM_OursDecodeValues(benchmark::State& state) {
  const Answer& a = answer();
  const ByteView values(a.record.data(), a.values_end);
  for (auto _ : state) {
    PackReader reader(values, a.values_begin);
    auto first = decode_value(reader);
    auto payloads = decode_value(reader);
    if (!first || !payloads) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(payloads);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(a.values_end - a.values_begin));
}

void BM_MsgpackCxxUnpack(benchmark::State& state) {
  const msgpack::sbuffer& b = standard_bytes();
  for (auto _ : state) {
    std::size_t offset = 0;
    msgpack::object_handle first = msgpack::unpack(b.data(), b.size(), offset);
    msgpack::object_handle payloads = msgpack::unpack(b.data(), b.size(), offset);
    benchmark::DoNotOptimize(first.get());
    benchmark::DoNotOptimize(payloads.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(b.size()));
}

// The whole answer as the page transport splits it, for reference.
void BM_OursSplitFrames(benchmark::State& state) {
  const Answer& a = answer();
  for (auto _ : state) {
    auto records = split_frames(a.record);
    benchmark::DoNotOptimize(records);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(a.record.size()));
}

BENCHMARK(BM_OursDecodeValues)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MsgpackCxxUnpack)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OursSplitFrames)->Unit(benchmark::kMicrosecond);

// Keeps the time per iteration (in the benchmarks' unit, microseconds) of
// every repetition of each benchmark, so the ratio compares medians rather
// than whichever repetition came last.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so a saved run reads as plain text.
  RatioReporter()
      : benchmark::ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        times_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The median time per iteration of `name`, or 0 when it never ran.
  double median(const std::string& name) const {
    const auto found = times_.find(name);
    if (found == times_.end() || found->second.empty()) return 0;
    std::vector<double> times = found->second;
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    return n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  }

 private:
  std::map<std::string, std::vector<double>> times_;
};

bool given(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Keep freed heap memory in the process. Otherwise how much of the heap
  // the C library hands back to the kernel between iterations depends on
  // what the other decoder left in it, and one side then pays page faults
  // on every iteration that the other does not.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  // Repetitions interleaved between the benchmarks by default, so a change
  // of load on the machine falls on both sides alike.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=9";
  std::string interleaving = "--benchmark_enable_random_interleaving=true";
  if (!given(argc, argv, "--benchmark_repetitions")) args.push_back(repetitions.data());
  if (!given(argc, argv, "--benchmark_enable_random_interleaving")) args.push_back(interleaving.data());
  int arg_count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&arg_count, args.data());
  if (benchmark::ReportUnrecognizedArguments(arg_count, args.data())) return 1;
  const Answer& a = answer();
  std::printf("answer: %d chunks, %d map objects, %d marches, %zu bytes (standard form %zu bytes)\n",
              kChunks, kChunks * kObjectsPerChunk, kChunks * kMarchesPerChunk, a.record.size(),
              standard_bytes().size());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double ours = reporter.median("BM_OursDecodeValues");
  const double theirs = reporter.median("BM_MsgpackCxxUnpack");
  if (ours > 0 && theirs > 0) {
    // Both read the same logical value, so time per value is the throughput.
    std::printf("median time per answer: ours %.1f us, msgpack-cxx %.1f us\n", ours, theirs);
    std::printf("throughput ratio ours / msgpack-cxx (medians): %.2f (goal: at least 1.3)\n", theirs / ours);
  }
  return 0;
}
