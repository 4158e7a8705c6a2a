// The real program under the test run's X display, checked from outside the
// process the way a person meets it: the window's title (as the UTF-8 bytes
// the window manager gets), size, minimum size, icon, its dark theme on
// screen, a normal close; the boxes of the start-up before any window; and
// the message when no display is there at all.
//
// The program runs from a temporary suite tree root/modules/muster/ with its
// own lock folder, so parallel runs do not see each other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stb/stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_process.hpp"
// Last: it brings Xlib, whose macros would break headers after it.
#include "qv/testing/x11_probe.hpp"

namespace {
namespace fs = std::filesystem;
using qv::testing::command_output;
using qv::testing::send_window_close;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qv::muster::testing::lines_of;
using qv::muster::testing::Program;

const std::string kTitle = "Quelvane Mustergate — Mercenary Houses by Realm";

// Upper bounds for things that take well under a second on a healthy run.
constexpr auto kWindowLimit = 30s;
constexpr auto kExitLimit = 30s;

struct Geometry {
  int width = 0;
  int height = 0;
};

Geometry geometry_of(const std::string& id) {
  Geometry g;
  for (const auto& line : lines_of(command_output({"xwininfo", "-id", id}))) {
    if (line.find("  Width: ") == 0) g.width = std::atoi(line.c_str() + 9);
    if (line.find("  Height: ") == 0) g.height = std::atoi(line.c_str() + 10);
  }
  return g;
}

// The bytes of a window's 8-bit text property and its type, read by xprop
// as hexadecimal numbers, so that no locale of the test changes them.
struct TextProperty {
  std::string type;
  std::string bytes;
};

TextProperty text_property(const std::string& id, const std::string& name) {
  const std::string out = command_output({"xprop", "-id", id, "-f", name, "8x", name});
  TextProperty p;
  const auto open = out.find('(');
  const auto close = out.find(')');
  const auto eq = out.find(" = ");
  if (open == std::string::npos || close == std::string::npos || eq == std::string::npos) return p;
  p.type = out.substr(open + 1, close - open - 1);
  std::istringstream in(out.substr(eq + 3));
  for (std::string item; std::getline(in, item, ',');) p.bytes += char(std::stoi(item, nullptr, 16));
  return p;
}

// The windows named exactly `name` (a box has no process id property).
std::vector<std::string> windows_named(const std::string& name) {
  return lines_of(command_output({"xdotool", "search", "--name", "^" + name + "$"}));
}

struct Rgb {
  int r, g, b;
};

// Share of the screenshot's pixels that have exactly the colour `c`.
double share_of(const std::vector<unsigned char>& rgb, Rgb c) {
  std::size_t hits = 0;
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    hits += rgb[i] == c.r && rgb[i + 1] == c.g && rgb[i + 2] == c.b;
  }
  return rgb.empty() ? 0.0 : double(hits) / double(rgb.size() / 3);
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("qv-main-window-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    module_ = root_ / "modules" / "muster";
    fs::create_directories(module_);
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    exe_ = module_ / "qv-muster";
    fs::copy_file(QV_MUSTER_EXE, exe_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Lock and temporary folders inside the tree: no other run shares them.
  // The "C" locale, as a start from a bare session has it: texts must still
  // reach the desktop as UTF-8.
  std::map<std::string, std::optional<std::string>> own_folders() const {
    return {{"QV_TEST_LOCK_DIR", (root_ / "run").string()},
            {"TMPDIR", (root_ / "run").string()},
            {"LANG", "C"},
            {"LC_ALL", std::nullopt},
            {"LC_CTYPE", std::nullopt},
            {"SDL_VIDEODRIVER", std::nullopt}};
  }
  // The id of the window of `program` titled `title`, once it is up.
  std::string wait_window(Program& program, const std::string& title) {
    for (const auto until = Clock::now() + kWindowLimit; Clock::now() < until;) {
      for (const auto& candidate :
           lines_of(command_output({"xdotool", "search", "--pid", std::to_string(program.pid())}))) {
        if (lines_of(command_output({"xdotool", "getwindowname", candidate})) == std::vector<std::string>{title}) {
          return candidate;
        }
      }
      if (program.wait_exit(200ms)) {
        ADD_FAILURE() << "the program ended early: " << stderr_text();
        return {};
      }
    }
    return {};
  }
  std::string stderr_text() const {
    std::ifstream in(root_ / "stderr.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path root_;
  fs::path module_;
  fs::path exe_;
};

TEST_F(MainWindowTest, OpensTheThemedWindowKeepsItsMinimumAndClosesWithCodeZero) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the gui tests need an X display (run under xvfb-run)";
  // Arguments the program does not know are ignored.
  Program program(exe_, {"--not-an-option"}, own_folders(), root_ / "stderr.txt");
  ASSERT_GT(program.pid(), 0);

  // The window with the exact title, found by the program's process id.
  const std::string id = wait_window(program, kTitle);
  ASSERT_FALSE(id.empty()) << "no window titled \"" << kTitle << "\"; standard error: " << stderr_text();
  // The title reaches the window manager as UTF-8, em dash included.
  for (const char* property : {"_NET_WM_NAME", "WM_NAME"}) {
    const TextProperty title = text_property(id, property);
    EXPECT_EQ(title.type, "UTF8_STRING") << property;
    EXPECT_EQ(title.bytes, kTitle) << property;
  }

  // The dark theme on screen: the window fill over most of the window, the
  // deeper fill of the top strip, and text in the theme's text colour.
  const fs::path shot = root_ / "shot.png";
  std::vector<unsigned char> rgb;
  int width = 0;
  int height = 0;
  for (const auto until = Clock::now() + kWindowLimit; Clock::now() < until;) {
    // Raised first: a screenshot shows whatever covers the window, and
    // other tests' windows share the display.
    command_output({"xdotool", "windowraise", id});
    command_output({"import", "-window", id, "png:" + shot.string()});
    int channels = 0;
    unsigned char* pixels = stbi_load(shot.c_str(), &width, &height, &channels, 3);
    if (pixels != nullptr) {
      rgb.assign(pixels, pixels + std::size_t(width) * std::size_t(height) * 3);
      stbi_image_free(pixels);
      // Until the first frame is up (and nothing covers the window).
      if (share_of(rgb, {22, 24, 29}) > 0.5 && share_of(rgb, {13, 17, 23}) > 0.01 &&
          share_of(rgb, {201, 209, 217}) > 0.0) {
        break;
      }
    }
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(rgb.empty()) << "no screenshot of the window";
  EXPECT_EQ(width, 1040);
  EXPECT_EQ(height, 640);
  EXPECT_GT(share_of(rgb, {22, 24, 29}), 0.5) << "window fill rgb(22,24,29)";
  EXPECT_GT(share_of(rgb, {13, 17, 23}), 0.01) << "sunken fill rgb(13,17,23)";
  EXPECT_GT(share_of(rgb, {201, 209, 217}), 0.0) << "text colour rgb(201,209,217)";

  // Checked once the first frame is up, so the window is fully set up.
  const Geometry opened = geometry_of(id);
  EXPECT_EQ(opened.width, 1040);
  EXPECT_EQ(opened.height, 640);
  EXPECT_NE(command_output({"xprop", "-id", id, "WM_NORMAL_HINTS"}).find("program specified minimum size: 900 by 520"),
            std::string::npos);
  EXPECT_NE(command_output({"xprop", "-id", id, "-len", "8", "_NET_WM_ICON"}).find("Icon (338 x 338)"), std::string::npos)
      << "the window carries no 338 x 338 icon";

  // Asked to shrink below its minimum (no window manager enforces the size
  // hints here), the window takes its minimum size back.
  command_output({"xdotool", "windowsize", id, "600", "400"});
  Geometry after;
  for (const auto until = Clock::now() + kWindowLimit; Clock::now() < until;) {
    after = geometry_of(id);
    if (after.width == 900 && after.height == 520) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(after.width, 900);
  EXPECT_EQ(after.height, 520);

  ASSERT_TRUE(send_window_close(id));
  const auto code = program.wait_exit(kExitLimit);
  ASSERT_TRUE(code) << "the program did not end after the close";
  EXPECT_EQ(*code, 0) << stderr_text();
}

TEST_F(MainWindowTest, WithoutADisplayItSaysWhyAndEndsWithCodeOne) {
  auto env = own_folders();
  env["DISPLAY"] = std::nullopt;
  env["WAYLAND_DISPLAY"] = std::nullopt;
  Program program(exe_, {}, env, root_ / "stderr.txt");
  ASSERT_GT(program.pid(), 0);
  const auto code = program.wait_exit(kExitLimit);
  ASSERT_TRUE(code) << "the program kept running without a display";
  EXPECT_EQ(*code, 1);
  const std::string prefix = kTitle + ": Could not open the window: ";
  bool found = false;
  for (const auto& line : lines_of(stderr_text())) {
    if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size()) found = true;
  }
  EXPECT_TRUE(found) << "standard error was: " << stderr_text();
}

// The start-up's own messages come before any window: they are boxes a
// person sees (captioned with the application's name), as well as lines on
// standard error, and closing the box ends the program with its code.
TEST_F(MainWindowTest, StartUpMessagesAreBoxesBeforeAnyWindow) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the gui tests need an X display (run under xvfb-run)";
  const std::string caption = "Quelvane Mustergate";

  // Another instance runs: the second start says so and ends with code 0.
  Program first(exe_, {}, own_folders(), root_ / "first-stderr.txt");
  ASSERT_FALSE(wait_window(first, kTitle).empty()) << "the first instance has no window";
  const auto before = windows_named(caption);

  // The module folder cannot be made: a file stands where its parent goes.
  const fs::path bare = root_ / "bare";
  fs::create_directories(bare);
  fs::copy_file(exe_, bare / "qv-muster");
  std::ofstream(bare / "modules") << "not a folder";

  struct Case {
    fs::path exe;
    std::string line;  // the start of its standard-error line
    int code;
  };
  const Case cases[] = {
      {exe_, caption + ": Quelvane Mustergate is already open.", 0},
      {bare / "qv-muster", caption + ": Could not open the module folder: ", 1},
  };
  for (const auto& c : cases) {
    Program second(c.exe, {}, own_folders(), root_ / "stderr.txt");
    std::string box;
    for (const auto until = Clock::now() + kWindowLimit; box.empty() && Clock::now() < until;) {
      for (const auto& w : windows_named(caption)) {
        if (std::find(before.begin(), before.end(), w) == before.end()) box = w;
      }
      if (box.empty()) {
        ASSERT_FALSE(second.wait_exit(100ms)) << c.line << ": ended without a box; standard error: " << stderr_text();
      }
    }
    ASSERT_FALSE(box.empty()) << c.line << ": no box; standard error: " << stderr_text();
    EXPECT_EQ(stderr_text().rfind(c.line, 0), 0u) << stderr_text();
    EXPECT_FALSE(second.wait_exit(300ms)) << "the program did not wait for the box to close";
    ASSERT_TRUE(send_window_close(box));
    const auto code = second.wait_exit(kExitLimit);
    ASSERT_TRUE(code) << c.line << ": the program did not end when its box closed";
    EXPECT_EQ(*code, c.code) << c.line;
  }
  EXPECT_FALSE(first.wait_exit(0ms)) << "the first instance was disturbed";
}

}  // namespace
