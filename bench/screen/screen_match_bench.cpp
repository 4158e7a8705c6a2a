// find_template over a whole 1280 x 720 screenshot of the stand-in's screen
// page, for the crops the screen route meets: a 40 x 40 one (the coarse
// pass, then the 17 x 17 block) and a 15 x 200 one (exhaustive).
//
//   screen_match_bench DIR [RUNS]
//
// Takes the screenshot through headless chromium, writes DIR/shot.gray and
// DIR/<crop>.gray (grey bytes, the sizes in DIR/crops.txt) for the peer
// program, and prints per crop the median time of RUNS searches and where
// it found the crop: "ours WxH: T ms at (X, Y)".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "publishing/screen/template_match.hpp"
#include "qv/config/accounts.hpp"
#include "qv/game/game_window.hpp"
#include "qv/testing/chromium_harness.hpp"
#include "qv/testing/game_standin.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::muster::RgbImage;

struct Crop {
  std::uint32_t left, top, width, height;
};
constexpr Crop kCrops[] = {{613, 287, 40, 40}, {401, 117, 15, 200}};

void write_grey(const fs::path& path, const qv::muster::GreyImage& grey) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(grey.pixels.data()), std::streamsize(grey.pixels.size()));
}

std::optional<RgbImage> screenshot_of_the_standin() {
  auto standin = qv::testing::GameStandin::start();
  if (!standin) {
    std::fprintf(stderr, "%s\n", standin.error().c_str());
    return std::nullopt;
  }
  qv::testing::ChromiumOptions options;
  options.game_port = (*standin)->port();
  options.start_url = (*standin)->game_url() + "screen/";
  auto chromium = qv::testing::ChromiumHarness::start(options);
  if (!chromium) {
    std::fprintf(stderr, "%s\n", chromium.error().c_str());
    return std::nullopt;
  }
  qv::config::Account account;
  account.cdp_port = (*chromium)->port();
  auto window = qv::game::GameWindow::create(account, {{"browser", {{"game_url_filter", "quelvane.test"}}}},
                                             [](const std::string&) {});
  const auto& browser = window->devtools_browser();
  if (!browser->wait_until("!!window.__standinScreen", 20s, 50ms)) return std::nullopt;
  if (!browser->command("Emulation.setDeviceMetricsOverride",
                        {{"width", 1280}, {"height", 720}, {"deviceScaleFactor", 1}, {"mobile", false}})) {
    return std::nullopt;
  }
  std::this_thread::sleep_for(300ms);
  auto png = browser->screenshot_viewport();
  if (!png) return std::nullopt;
  return qv::muster::decode_png(*png);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: screen_match_bench DIR [RUNS]\n");
    return 2;
  }
  const fs::path dir = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
  fs::create_directories(dir);
  auto shot = screenshot_of_the_standin();
  if (!shot || shot->width != 1280 || shot->height != 720) {
    std::fprintf(stderr, "no 1280 x 720 screenshot of the stand-in\n");
    return 1;
  }
  write_grey(dir / "shot.gray", qv::muster::luma_image(*shot));
  std::ofstream sizes(dir / "crops.txt");
  sizes << shot->width << " " << shot->height << "\n";

  for (const Crop& c : kCrops) {
    const RgbImage templ = qv::muster::crop(*shot, c.left, c.top, c.width, c.height);
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);
    write_grey(dir / (name + ".gray"), qv::muster::luma_image(templ));
    sizes << name << " " << c.width << " " << c.height << "\n";

    std::vector<double> ms;
    qv::muster::TemplateMatch match;
    for (int i = 0; i < runs; ++i) {
      const auto start = std::chrono::steady_clock::now();
      match = qv::muster::find_template(*shot, templ);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("ours %s: %.3f ms at (%u, %u) score %.4f\n", name.c_str(), ms[ms.size() / 2], match.x, match.y,
                match.score);
  }
  return 0;
}
