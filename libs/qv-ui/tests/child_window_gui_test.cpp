// A child window beside the main window, under the test run's display (X
// or Windows): its own SDL window and toolkit context on the shared font
// atlas, closed by the user like a window manager would, after which the
// main window still draws its text.
#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qv/ui/window_shell.hpp"
// Last: on X11 it brings Xlib, whose macros would break headers after it.
#include "qv/testing/window_probe.hpp"

namespace qv::ui {
namespace {
namespace fs = std::filesystem;
using qv::testing::send_window_close;
using qv::testing::window_named;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kLimit = 30s;  // bound of every wait; a healthy run takes far less
const std::string kMainTitle = "Child window test: main";
const std::string kChildTitle = "Child window test: settings";

// Pixels of the window's screenshot in the theme's text colour. The window
// is raised first: a screenshot shows whatever covers the window, and other
// tests' windows share the display.
std::size_t text_pixels(const std::string& id) {
  const auto shot = qv::testing::window_shot(id);
  if (!shot) return 0;
  std::size_t hits = 0;
  for (std::size_t i = 0; i + 2 < shot->rgb.size(); i += 3) {
    hits += shot->rgb[i] == 201 && shot->rgb[i + 1] == 209 && shot->rgb[i + 2] == 217;
  }
  return hits;
}

// Shows the child window until the user closes it, then keeps drawing the
// main window until told to close.
// What the windows' frames saw; outlives the application object.
struct Seen {
  ImGuiContext* main_context = nullptr;
  ImFontAtlas* main_fonts = nullptr;
  ImGuiContext* child_context = nullptr;
  ImFontAtlas* child_fonts = nullptr;
  int child_frames = 0;
};

class TwoWindows : public App {
 public:
  explicit TwoWindows(Seen& seen) : seen_(seen) {}
  std::atomic<bool> child_closed{false};  // show_child_window() said the user closed it
  std::atomic<bool> finish{false};        // set by the checking thread

  void update(GuiContext& gui) override {
    seen_.main_context = ImGui::GetCurrentContext();
    seen_.main_fonts = ImGui::GetIO().Fonts;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::TextUnformatted("The main window still draws its text after the child window has gone.");
    ImGui::End();
    if (!child_closed) {
      const bool open = gui.show_child_window("settings", {kChildTitle, {420, 300}, {300, 200}}, [this] {
        ++seen_.child_frames;
        seen_.child_context = ImGui::GetCurrentContext();
        seen_.child_fonts = ImGui::GetIO().Fonts;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("child", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::TextUnformatted("Text in the child window, drawn from the shared font atlas.");
        ImGui::End();
      });
      if (!open) child_closed = true;
    }
    if (finish) gui.close_window();
    gui.request_repaint_after(20ms);
  }

 private:
  Seen& seen_;
};

TEST(ChildWindow, OpensBesideTheMainWindowClosesOnRequestAndLeavesTheMainWindowIntact) {
#ifndef _WIN32
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the gui tests need an X display (run under xvfb-run)";
#endif
  Seen seen;
  TwoWindows* app = nullptr;
  std::atomic<bool> created{false};

  std::jthread checker([&] {
    const auto until = Clock::now() + kLimit;
    std::string child;
    while (child.empty() && Clock::now() < until) {
      child = window_named(kChildTitle);
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_FALSE(child.empty()) << "no child window";
    if (!child.empty()) {
      std::size_t child_text = 0;
      while (child_text == 0 && Clock::now() < until) child_text = text_pixels(child);
      EXPECT_GT(child_text, 0u) << "the child window shows no text";
      ASSERT_TRUE(send_window_close(child));
      while (!(created && app->child_closed) && Clock::now() < until) std::this_thread::sleep_for(20ms);
      EXPECT_TRUE(created && app->child_closed) << "the user's close did not reach show_child_window";
      std::string still_there = child;
      while (!still_there.empty() && Clock::now() < until) still_there = window_named(kChildTitle);
      EXPECT_TRUE(still_there.empty()) << "the child window stayed on screen";
    }
    const std::string main = window_named(kMainTitle);
    EXPECT_FALSE(main.empty());
    // Frames after the child's context has shut down still show text.
    std::size_t main_text = 0;
    for (const auto text_until = Clock::now() + 5s; !main.empty() && main_text == 0 && Clock::now() < text_until;) {
      std::this_thread::sleep_for(100ms);
      main_text = text_pixels(main);
    }
    EXPECT_GT(main_text, 0u) << "the main window lost its font texture";
    while (!created && Clock::now() < until) std::this_thread::sleep_for(20ms);
    if (created) app->finish = true;
  });

  NativeOptions options{kMainTitle, {640, 400}, {320, 200}, std::nullopt};
  const auto ran = run_native(options, [&](CreationContext&) {
    auto made = std::make_unique<TwoWindows>(seen);
    app = made.get();
    created = true;
    return made;
  });
  checker.join();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_GT(seen.child_frames, 0);
  EXPECT_NE(seen.child_context, seen.main_context) << "the child window needs a toolkit context of its own";
  EXPECT_EQ(seen.child_fonts, seen.main_fonts) << "both windows draw from one font atlas";
}

}  // namespace
}  // namespace qv::ui
