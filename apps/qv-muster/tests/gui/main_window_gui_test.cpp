// The real program under the test run's display, checked from outside the
// process the way a person meets it: the window's title (as the UTF-8 bytes
// the X window manager gets, or the UTF-16 text Windows holds), size,
// minimum size, icon, its dark theme on screen, a normal close; the boxes of
// the start-up before any window; and the message when no display is there
// at all (POSIX: a Windows session always has its desktop).
//
// The program runs from a temporary suite tree root/modules/muster/ with its
// own lock folder, so parallel runs do not see each other.
#include <gtest/gtest.h>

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
#include "qv/testing/environment.hpp"
// Last: it brings Xlib on POSIX, whose macros would break headers after it.
#include "desktop.hpp"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace qv::muster::testing;
using Clock = std::chrono::steady_clock;

const std::string kTitle = "Quelvane Mustergate — Mercenary Houses by Realm";

// Upper bounds for things that take well under a second on a healthy run.
constexpr auto kWindowLimit = 30s;
constexpr auto kExitLimit = 30s;

#ifndef _WIN32
using qv::testing::command_output;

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

#endif

// The windows named exactly `name` (a box has no process id property).
std::vector<std::string> windows_named(const std::string& name) { return windows_titled(name); }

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
            ("qv-main-window-" + std::to_string(own_pid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    module_ = root_ / "modules" / "muster";
    fs::create_directories(module_);
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    exe_ = module_ / program_file_name();
    fs::copy_file(QV_MUSTER_EXE, exe_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Lock and temporary folders inside the tree: no other run shares them.
  // The "C" locale, as a start from a bare session has it: texts must still
  // reach the desktop as UTF-8.
  std::map<std::string, std::optional<std::string>> own_folders() const {
    auto env = qv::muster::testing::own_folders(root_);
    env.insert({{"LANG", "C"}, {"LC_ALL", std::nullopt}, {"LC_CTYPE", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt}});
    return env;
  }
  // The id of the window of `program` titled `title`, once it is up.
  std::string wait_window(Program& program, const std::string& title) {
    for (const auto until = Clock::now() + kWindowLimit; Clock::now() < until;) {
      if (auto found = window_of(program.pid(), title); !found.empty()) return found;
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
#ifndef _WIN32
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the gui tests need an X display (run under xvfb-run)";
#endif
  // Arguments the program does not know are ignored.
  Program program(exe_, {"--not-an-option"}, own_folders(), root_ / "stderr.txt");
  ASSERT_GT(program.pid(), 0);

  // The window with the exact title, found by the program's process id.
  const std::string id = wait_window(program, kTitle);
  ASSERT_FALSE(id.empty()) << "no window titled \"" << kTitle << "\"; standard error: " << stderr_text();
#ifdef _WIN32
  // The title reaches the system as the same characters, em dash included
  // (read as UTF-16 and compared as UTF-8).
  EXPECT_EQ(window_title(id), kTitle);
#else
  // The title reaches the window manager as UTF-8, em dash included.
  for (const char* property : {"_NET_WM_NAME", "WM_NAME"}) {
    const TextProperty title = text_property(id, property);
    EXPECT_EQ(title.type, "UTF8_STRING") << property;
    EXPECT_EQ(title.bytes, kTitle) << property;
  }
#endif

  // The dark theme on screen: the window fill over most of the window, the
  // deeper fill of the top strip, and text in the theme's text colour.
  std::vector<unsigned char> rgb;
  int width = 0;
  int height = 0;
  for (const auto until = Clock::now() + kWindowLimit; Clock::now() < until;) {
    // Raised first: a screenshot shows whatever covers the window, and
    // other tests' windows share the display.
    raise_and_focus(id);
    if (const auto picture = window_picture(id)) {
      rgb = picture->rgb;
      width = picture->width;
      height = picture->height;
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
  const Size opened = window_size(id);
  EXPECT_EQ(opened.width, 1040);
  EXPECT_EQ(opened.height, 640);
#ifdef _WIN32
  // The icon the title bar and the task bar show, at the size it was given.
  HICON icon = nullptr;
  for (WPARAM kind : {ICON_BIG, ICON_SMALL, ICON_SMALL2}) {
    if (icon == nullptr) icon = reinterpret_cast<HICON>(SendMessageW(hwnd_of(id), WM_GETICON, kind, 0));
  }
  if (icon == nullptr) icon = reinterpret_cast<HICON>(GetClassLongPtrW(hwnd_of(id), GCLP_HICON));
  // Wine hands the icon to the X window (its _NET_WM_ICON) but answers
  // neither question from another process: there the icon goes unchecked.
  if (!qv::testing::running_under_wine()) ASSERT_NE(icon, nullptr) << "the window carries no icon";
  ICONINFO info{};
  if (icon != nullptr && GetIconInfo(icon, &info)) {  // the icon of another process may not be readable here
    BITMAP bitmap{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
    EXPECT_EQ(bitmap.bmWidth, 338);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
  }
#else
  EXPECT_NE(command_output({"xprop", "-id", id, "WM_NORMAL_HINTS"}).find("program specified minimum size: 900 by 520"),
            std::string::npos);
  EXPECT_NE(command_output({"xprop", "-id", id, "-len", "8", "_NET_WM_ICON"}).find("Icon (338 x 338)"), std::string::npos)
      << "the window carries no 338 x 338 icon";
#endif

  // Asked to shrink below its minimum (no window manager enforces the size
  // hints here), the window takes its minimum size back.
  resize_window(id, 600, 400);
  Size after;
  for (const auto until = Clock::now() + kWindowLimit; Clock::now() < until;) {
    after = window_size(id);
    if (after.width == 900 && after.height == 520) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(after.width, 900);
  EXPECT_EQ(after.height, 520);

  ASSERT_TRUE(request_close(id));
  const auto code = program.wait_exit(kExitLimit);
  ASSERT_TRUE(code) << "the program did not end after the close";
  EXPECT_EQ(*code, 0) << stderr_text();
}

TEST_F(MainWindowTest, WithoutADisplayItSaysWhyAndEndsWithCodeOne) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows session always has its desktop: there is no display to take away";
#endif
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
#ifndef _WIN32
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the gui tests need an X display (run under xvfb-run)";
#endif
  const std::string caption = "Quelvane Mustergate";

  // Another instance runs: the second start says so and ends with code 0.
  Program first(exe_, {}, own_folders(), root_ / "first-stderr.txt");
  ASSERT_FALSE(wait_window(first, kTitle).empty()) << "the first instance has no window";
  const auto before = windows_named(caption);

  // The module folder cannot be made: a file stands where its parent goes.
  const fs::path bare = root_ / "bare";
  fs::create_directories(bare);
  fs::copy_file(exe_, bare / program_file_name());
  std::ofstream(bare / "modules") << "not a folder";

  struct Case {
    fs::path exe;
    std::string line;  // the start of its standard-error line
    int code;
  };
  const Case cases[] = {
      {exe_, caption + ": Quelvane Mustergate is already open.", 0},
      {bare / program_file_name(), caption + ": Could not open the module folder: ", 1},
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
    ASSERT_TRUE(request_close(box));
    const auto code = second.wait_exit(kExitLimit);
    ASSERT_TRUE(code) << c.line << ": the program did not end when its box closed";
    EXPECT_EQ(*code, c.code) << c.line;
  }
  EXPECT_FALSE(first.wait_exit(0ms)) << "the first instance was disturbed";
}

}  // namespace
