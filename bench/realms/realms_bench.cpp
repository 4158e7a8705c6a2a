// Learning realm hosts from a generated capture log of about 1 GiB, against
// ripgrep ("rg", Debian's ripgrep) counting the lines that hold the same
// endpoint pattern in the same file. Both read the file from the page cache
// after a first warm-up pass. Prints the throughput ratio ours / rg; it
// measures and never fails on speed.
//
// The log is written into a temporary folder (QV_BENCH_DIR, else the system
// temporary folder) and removed at the end. Size: QV_BENCH_LOG_MB (default
// 1100).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <fmt/format.h>

#include "qv/game/realm_hosts.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPattern = R"(https?://([\w.-]+)/tarsen-realm(\d+))";

fs::path g_dir;
fs::path g_log;
std::uint64_t g_bytes = 0;

std::string base64_text(std::mt19937_64& random, std::size_t length) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out(length, 'A');
  for (auto& c : out) c = kAlphabet[random() % 64];
  return out;
}

// A log as a busy game tab writes it: map requests and their answers to the
// realm endpoints, bridge calls, and the odd page request.
void generate_log(std::uint64_t target_bytes) {
  std::mt19937_64 random(7);
  std::ofstream out(g_log, std::ios::binary);
  const std::string start = R"({"record_type":"SESSION_START","ts":1766358000.0,"iso":"2026-12-22T00:00:00.000000+00:00","tab_url":"https://quelvane.com/en/","name":"conta_9222"})";
  out << start << '\n';
  std::uint64_t written = start.size() + 1;
  std::vector<std::string> bodies;
  for (int i = 0; i < 64; ++i) bodies.push_back(base64_text(random, 1024 + random() % 14000));
  while (written < target_bytes) {
    const auto realm = 1 + random() % 400;
    const auto host = 1 + realm % 60;
    const std::string url = fmt::format("https://s{}.quelvane.com/tarsen-realm{}", host, realm);
    const std::string& body = bodies[random() % bodies.size()];
    std::string line;
    switch (random() % 8) {
      case 0:
        line = R"({"record_type":"BRIDGE","ts":1766358001.25,"method":"getNotificationsState","params":{},"raw":"{\"method\":\"getNotificationsState\",\"params\":{}}"})";
        break;
      case 1:
        line = fmt::format(R"({{"record_type":"REQ","ts":1766358001.25,"client_ts":1766358001250,"url":"https://quelvane.com/en/api/tick","method":"GET","transport":"fetch","size":0,"b64":""}})");
        break;
      case 2:
      case 3:
      case 4:
        line = fmt::format(R"({{"record_type":"REQ","ts":1766358001.25,"client_ts":1766358001250,"url":"{}","method":"POST","transport":"fetch","size":{},"b64":"{}"}})",
                           url, body.size() / 4 * 3, body.substr(0, body.size() / 8 * 4));
        break;
      default:
        line = fmt::format(R"({{"record_type":"RESP","ts":1766358001.5,"client_ts":1766358001500,"url":"{}","method":"","transport":"xhr","size":{},"b64":"{}"}})",
                           url, body.size() / 4 * 3, body);
        break;
    }
    out << line << '\n';
    written += line.size() + 1;
  }
  g_bytes = written;
}

void BM_OurScan(benchmark::State& state) {
  std::uint64_t changes = 0;
  for (auto _ : state) {
    fs::remove(g_dir / std::string(qv::game::kRealmScanFileName));
    qv::game::RealmHosts hosts(g_dir / "realms.json");
    changes = qv::game::scan_logs_for_realms(hosts, g_dir);
    benchmark::DoNotOptimize(changes);
  }
  state.counters["realms"] = static_cast<double>(changes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_bytes));
}

void BM_Ripgrep(benchmark::State& state) {
  const std::string command = fmt::format("rg -c '{}' '{}' > /dev/null", kPattern, g_log.string());
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("rg failed (is Debian's ripgrep installed?)");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_bytes));
}

BENCHMARK(BM_OurScan)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Ripgrep)->Unit(benchmark::kMillisecond)->Iterations(3);

// Keeps the time per iteration of each benchmark for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  const char* dir = std::getenv("QV_BENCH_DIR");
  g_dir = fs::path(dir ? dir : fs::temp_directory_path().string()) /
          fmt::format("qv-realms-bench-{}", std::random_device{}());
  fs::create_directories(g_dir);
  g_log = g_dir / "capture_20261222_000000_conta_9222.jsonl";
  const char* size_mb = std::getenv("QV_BENCH_LOG_MB");
  generate_log(static_cast<std::uint64_t>(size_mb ? std::atoll(size_mb) : 1100) << 20);
  std::printf("capture log: %.0f MiB\n", static_cast<double>(g_bytes) / (1 << 20));
  // Warm the page cache so both read from memory.
  std::system(fmt::format("cat '{}' > /dev/null", g_log.string()).c_str());

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  fs::remove_all(g_dir);

  const auto ours = reporter.seconds.find("BM_OurScan/iterations:3");
  const auto rg = reporter.seconds.find("BM_Ripgrep/iterations:3");
  if (ours == reporter.seconds.end() || rg == reporter.seconds.end()) {
    std::printf("throughput ratio ours / rg: not measured\n");
    return 1;
  }
  std::printf("throughput ratio ours / rg: %.2f (goal: at least 1.0)\n", rg->second / ours->second);
  return 0;
}
