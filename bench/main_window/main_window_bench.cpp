// One headless frame of the main window (1040 x 640, the real fonts) with
// 100,000 found houses in the table and 2000 lines in the log, against the
// clipped-table pattern of the GUI toolkit's own demo ("Tables & Columns",
// "Clipping": a scrolling table whose body is walked by a list clipper,
// one Text per cell), written here with the same rows and columns in the
// same area. Both are CPU time per frame; prints ours / anchor. It
// measures and never fails on speed (goal: ours under 2 ms, ratio at most 2).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdio>
#include <map>
#include <string>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "gui/frame.hpp"
#include "qv/testing/headless_frames.hpp"
#include "qv/testing/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHouses = 100'000;
constexpr std::size_t kLogLines = 2000;
constexpr int kColumns = 6;

// The houses list, newest first, as the table reads it.
std::vector<qv::muster::FoundHouse> houses() {
  std::vector<qv::muster::FoundHouse> list;
  list.reserve(kHouses);
  for (std::size_t i = 0; i < kHouses; ++i) {
    qv::muster::FoundHouse h;
    h.k = std::int64_t(20000 + i % 4000);
    h.x = std::int64_t(i % 1000);
    h.y = std::int64_t(i / 1000);
    h.marchas = std::int64_t(i % 4);
    h.jogadores = h.marchas == 0 ? 0 : 1;
    if (h.marchas != 0) h.primeira_chegada = 1.9e9;
    h.quando = "2026-12-26T10:00:00";
    list.push_back(h);
  }
  return list;
}

struct Bench {
  Bench() : frames(ImVec2(1040, 640), qv::testing::HeadlessFrames::Fonts::System) {
    frames.set_bare(true);
    previous = fs::current_path();
    fs::create_directories(dir.path() / "modules" / "muster");
    fs::create_directories(dir.path() / "config");
    std::ofstream(dir.path() / "config" / "accounts.json") << R"({"accounts": [{"name": "Off", "enabled": false}]})";
    fs::current_path(dir.path() / "modules" / "muster");
    qv::muster::StartInputs start{{"muster", "Quelvane Mustergate", "", "qv-mustergate", "1.5.3"},
                                  {dir.path(), dir.path() / "modules" / "muster"},
                                  gui};
    app = std::make_unique<qv::muster::AppState>(std::move(start));
    app->found.houses = houses();
    for (std::size_t i = 0; i < kLogLines; ++i) app->log(fmt::format("K{}  {}/2500 chunks · 0 house(s) · {}s", i, i, i));
    app->game.watcher_started = true;  // no window to watch
  }
  ~Bench() { fs::current_path(previous); }

  qv::testing::HeadlessFrames frames;
  qv::testing::TempDir dir;
  fs::path previous;
  qv::ui::GuiContext gui = qv::ui::GuiContext::headless();
  std::unique_ptr<qv::muster::AppState> app;
};

Bench& bench() {
  static Bench b;
  return b;
}

void BM_MainWindowFrame(benchmark::State& state) {
  auto& b = bench();
  const auto body = [&] { qv::muster::draw_frame(*b.app, b.gui); };
  for (int i = 0; i < 5; ++i) b.frames.frame(body);
  for (auto _ : state) b.frames.frame(body);
}

// The toolkit demo's clipped table, same rows and columns, in the area the
// houses table has in the main window.
void BM_ClippedTableAnchor(benchmark::State& state) {
  auto& b = bench();
  const auto body = [] {
    ImGui::SetNextWindowPos(ImVec2(298, 110));
    ImGui::SetNextWindowSize(ImVec2(734, 350));
    ImGui::Begin("##anchor", nullptr, ImGuiWindowFlags_NoDecoration);
    constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersOuter |
                                       ImGuiTableFlags_BordersV | ImGuiTableFlags_Resizable |
                                       ImGuiTableFlags_Reorderable | ImGuiTableFlags_Hideable;
    if (ImGui::BeginTable("table_scrolly", kColumns, kFlags, ImVec2(0, 0))) {
      ImGui::TableSetupScrollFreeze(0, 1);
      for (const char* title : {"Realm", "X", "Y", "En route", "1st arrival", "Found at"}) {
        ImGui::TableSetupColumn(title, ImGuiTableColumnFlags_None);
      }
      ImGui::TableHeadersRow();
      ImGuiListClipper clipper;
      clipper.Begin(int(kHouses));
      while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; row++) {
          ImGui::TableNextRow();
          for (int column = 0; column < kColumns; column++) {
            ImGui::TableSetColumnIndex(column);
            ImGui::Text("Hello %d,%d", column, row);
          }
        }
      }
      ImGui::EndTable();
    }
    ImGui::End();
  };
  for (int i = 0; i < 5; ++i) b.frames.frame(body);
  for (auto _ : state) b.frames.frame(body);
}

BENCHMARK(BM_MainWindowFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClippedTableAnchor)->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) cpu[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> cpu;  // microseconds per frame
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto ours = reporter.cpu.find("BM_MainWindowFrame");
  const auto anchor = reporter.cpu.find("BM_ClippedTableAnchor");
  if (ours == reporter.cpu.end() || anchor == reporter.cpu.end()) {
    std::printf("main window frame: not measured\n");
    return 1;
  }
  std::printf("main window frame: %.3f ms CPU (goal: under 2 ms); clipped-table anchor: %.3f ms; ours / anchor: %.2f "
              "(goal: at most 2)\n",
              ours->second / 1000, anchor->second / 1000, ours->second / anchor->second);
  bench().app.reset();
  return 0;
}
