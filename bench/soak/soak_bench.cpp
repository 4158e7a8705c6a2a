// Memory over time: sweeps a realm of the local game stand-in through a
// headless chromium, the capture and the page transport, one sweep after
// another for a set time, and samples every 10 s the resident memory of
// this process (the sweep, the capture and the stand-in) and of the game
// tab's renderer. Prints each sample and, at the end, the growth of each
// after the first minute (low point of the second minute to low point of
// the last); the goal is under 1% for both. Runs of four minutes or more
// also print the growth over their second half.
//
//   soak_bench [--minutes N | --hour | --seconds N] [--parallel N] [--inspect]
//
// Ten minutes by default. --inspect also opens a DevTools session of its own
// on the tab and prints the page's JS heap and DOM counters with every
// sample, to tell a growing heap from native memory.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include <fmt/format.h>

#include "browser_road.hpp"
#include "qv/game/devtools_connection.hpp"
#include "qv/game/devtools_http.hpp"
#include "qv/game/page_transport.hpp"
#include "search/sweeper.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::int64_t kRealm = 12;
constexpr std::uint64_t kBatch = 40;  // "Fast"
constexpr auto kPause = 60ms;
constexpr auto kLatency = 40ms;
constexpr auto kSampleEvery = 10s;
constexpr auto kWarmUp = 60s;

struct Options {
  std::chrono::seconds length = 10min;
  std::uint64_t parallel = 4;
  bool inspect = false;
};

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr, "soak_bench: %s\nusage: soak_bench [--minutes N | --hour | --seconds N] [--parallel N] [--inspect]\n",
               problem.c_str());
  std::exit(2);
}

Options read_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto number = [&]() -> long {
      if (i + 1 >= argc) usage(arg + " needs a number");
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || value <= 0) usage(arg + " needs a positive number");
      return value;
    };
    if (arg == "--minutes") {
      options.length = std::chrono::minutes(number());
    } else if (arg == "--hour") {
      options.length = 1h;
    } else if (arg == "--seconds") {
      options.length = std::chrono::seconds(number());
    } else if (arg == "--parallel") {
      options.parallel = static_cast<std::uint64_t>(number());
    } else if (arg == "--inspect") {
      options.inspect = true;
    } else {
      usage("unknown argument " + arg);
    }
  }
  return options;
}

// Resident memory of a process in kB, from /proc/<pid>/status; 0 when gone.
std::uint64_t resident_kb(const std::string& pid) {
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::strtoull(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int parent_of(int pid) {
  const std::string stat = read_file(fmt::format("/proc/{}/stat", pid));
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  int parent = 0;
  char state = 0;
  return std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 ? parent : 0;
}

bool descends_from(int pid, int ancestor) {
  for (int step = 0; step < 16 && pid > 1; ++step) {
    pid = parent_of(pid);
    if (pid == ancestor) return true;
  }
  return false;
}

// The renderers of the browser `browser_pid` that may hold a tab: its
// descendants started with --type=renderer, but not for the browser's own
// pages or an extension.
std::vector<int> renderers_of(int browser_pid) {
  std::vector<int> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int pid = std::stoi(name);
    std::string command = read_file(entry.path() / "cmdline");
    if (command.find("--type=renderer") == std::string::npos) continue;
    // The browser's own pages (even headless) and extensions hold no tab.
    if (command.find("--top-chrome-webui") != std::string::npos) continue;
    if (command.find("--extension-process") != std::string::npos) continue;
    if (descends_from(pid, browser_pid)) out.push_back(pid);
  }
  return out;
}

// The game tab's renderer: the largest renderer of the browser (the only
// page is the game's; a spare renderer holds none).
int game_renderer(const qv::bench::BrowserRoad& road) {
  const auto candidates = renderers_of(road.browser->pid());
  if (candidates.empty()) qv::bench::give_up("no renderer process of the browser");
  int best = candidates.front();
  for (int pid : candidates) {
    if (resident_kb(std::to_string(pid)) > resident_kb(std::to_string(best))) best = pid;
  }
  std::printf("renderers that may hold a tab:");
  for (int pid : candidates) std::printf(" %d (%.1f MB)", pid, resident_kb(std::to_string(pid)) / 1024.0);
  std::printf("; the game tab's: %d\n", best);
  return best;
}

// A DevTools session of its own on the game tab, for the page's counters.
class PageCounters {
 public:
  explicit PageCounters(std::uint16_t port) {
    const auto targets = qv::game::devtools_get_json("127.0.0.1", port, "/json/list", 3000ms);
    if (!targets || !targets->is_array()) qv::bench::give_up("no tab list");
    for (const auto& target : *targets) {
      if (target.value("type", "") == "page" && target.value("url", "").find("quelvane") != std::string::npos) {
        auto opened = qv::game::DevToolsConnection::open(target.value("webSocketDebuggerUrl", ""), {});
        if (!opened) qv::bench::give_up("inspect: " + opened.error());
        connection_ = *opened;
        return;
      }
    }
    qv::bench::give_up("inspect: no game tab");
  }

  std::string line() const {
    std::string out;
    if (const auto heap = connection_->call("Runtime.getHeapUsage", nlohmann::json::object(), 5000ms)) {
      out += fmt::format(" js heap {:.1f}/{:.1f} MB", heap->value("usedSize", 0.0) / 1e6,
                         heap->value("totalSize", 0.0) / 1e6);
    }
    if (const auto dom = connection_->call("Memory.getDOMCounters", nlohmann::json::object(), 5000ms)) {
      out += fmt::format(" documents {} nodes {} listeners {}", dom->value("documents", 0), dom->value("nodes", 0),
                         dom->value("jsEventListeners", 0));
    }
    return out;
  }

 private:
  std::shared_ptr<qv::game::DevToolsConnection> connection_;
};

struct Sample {
  double t_s = 0;
  std::uint64_t sweeps = 0;
  std::uint64_t ours_kb = 0;
  std::uint64_t renderer_kb = 0;
  std::uint64_t ours_in_use_kb = 0;  // what our allocations hold of it
};

// The bytes our process holds through malloc, of its resident memory.
std::uint64_t in_use_kb() {
  const struct mallinfo2 info = mallinfo2();
  return (info.uordblks + info.hblkhd) / 1024;
}

void print_growth(const char* who, const Sample& base, const Sample& last, std::uint64_t Sample::*field) {
  const double from = static_cast<double>(base.*field);
  const double to = static_cast<double>(last.*field);
  const double sweeps = static_cast<double>(last.sweeps - base.sweeps);
  std::printf("%s: %.1f MB at %.0f s, %.1f MB at %.0f s: growth %+.2f%% (%+.1f kB a sweep over %.0f sweeps)\n", who,
              from / 1024.0, base.t_s, to / 1024.0, last.t_s, from > 0 ? (to - from) / from * 100.0 : 0.0,
              sweeps > 0 ? (to - from) / sweeps : 0.0, sweeps);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = read_options(argc, argv);
  qv::bench::BrowserRoad road({}, kLatency, "soak-bench");
  const std::string renderer = std::to_string(game_renderer(road));
  const std::string ours = std::to_string(::getpid());
  std::unique_ptr<PageCounters> counters;
  if (options.inspect) counters = std::make_unique<PageCounters>(road.browser->port());

  qv::muster::SweepControl control(std::make_shared<qv::game::PageTransport>(road.capture));
  const auto planted = road.server->planted_houses(kRealm).size();
  std::printf("soak: %lld s of sweeps, %llu in flight, a sample every %lld s\n",
              static_cast<long long>(options.length.count()), static_cast<unsigned long long>(options.parallel),
              static_cast<long long>(std::chrono::seconds(kSampleEvery).count()));

  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  std::uint64_t sweeps = 0;  // guarded by mutex
  std::vector<Sample> samples;
  const auto start = std::chrono::steady_clock::now();
  std::thread sampler([&] {
    for (auto next = start;; next += kSampleEvery) {
      std::unique_lock lock(mutex);
      if (done_changed.wait_until(lock, next, [&] { return done; })) return;
      Sample sample{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), sweeps,
                    resident_kb(ours), resident_kb(renderer), in_use_kb()};
      lock.unlock();
      samples.push_back(sample);
      std::printf("%6.0f s  sweeps %5" PRIu64 "  ours %6.1f MB (in use %5.1f MB)  renderer %7.1f MB  renewals %3" PRIu64
                  "%s\n",
                  sample.t_s, sample.sweeps, sample.ours_kb / 1024.0, sample.ours_in_use_kb / 1024.0,
                  sample.renderer_kb / 1024.0, road.capture->network_renewals(),
                  counters ? counters->line().c_str() : "");
      std::fflush(stdout);
    }
  });

  while (std::chrono::steady_clock::now() - start < options.length) {
    const auto result = qv::muster::sweep_realm(control, {.batch = kBatch,
                                                          .pause = kPause,
                                                          .endpoint = road.server->realm_url(kRealm),
                                                          .parallel = options.parallel});
    if (result.answered != 2500 || result.houses.size() != planted) {
      qv::bench::give_up(fmt::format("sweep {} did not read the whole realm: {} answered", sweeps, result.answered));
    }
    road.server->clear_log();  // the stand-in's request log is not ours to count
    std::lock_guard lock(mutex);
    ++sweeps;
  }
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  done_changed.notify_all();
  sampler.join();

  // A page's memory rises between garbage collections and falls at each, so
  // the growth compares low points: the lowest sample of the minute after
  // the first one with the lowest of the last minute.
  const double warm_up_s = std::chrono::duration<double>(kWarmUp).count();
  const double end_s = samples.empty() ? 0.0 : samples.back().t_s;
  if (end_s < warm_up_s + 2 * std::chrono::duration<double>(kSampleEvery).count()) {
    std::printf("the run ended too soon after the first minute to tell a growth\n");
    return 0;
  }
  auto lowest = [&](std::uint64_t Sample::*field, double from_s, double to_s) {
    const Sample* low = nullptr;
    for (const auto& sample : samples) {
      if (sample.t_s + 1.0 < from_s || sample.t_s > to_s + 1.0) continue;
      if (low == nullptr || sample.*field < (*low).*field) low = &sample;
    }
    return *low;
  };
  const double second_minute_end = std::min(warm_up_s + 60.0, end_s);
  const double last_minute_start = std::max(end_s - 60.0, warm_up_s);
  // The heaps of a page settle over minutes; the second half of a long run
  // shows what is left once they have.
  const double half_s = end_s / 2.0;
  for (const auto& [who, field] : {std::pair{"ours", &Sample::ours_kb}, std::pair{"renderer", &Sample::renderer_kb}}) {
    std::printf("after the first minute, ");
    print_growth(who, lowest(field, warm_up_s, second_minute_end), lowest(field, last_minute_start, end_s), field);
    if (half_s >= warm_up_s + 60.0) {
      std::printf("over the second half,    ");
      print_growth(who, lowest(field, half_s, std::min(half_s + 60.0, last_minute_start)),
                   lowest(field, last_minute_start, end_s), field);
    }
  }
  return 0;
}
