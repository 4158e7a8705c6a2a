// A window holding only the suite's shell, for window tests of the updater:
// the real top bar, update check, download and installer start, pointed at
// a test's update site. Only tests start it; the program itself never
// takes its update site from the command line.
//
//   qv-shell-host KEY BASE_URL PORT CA_FILE ROOT TEMP_ROOT
//
// KEY and BASE_URL: the site's verifying key and address; PORT and
// CA_FILE: the stand-in every host is reached at and the only authority
// trusted; ROOT: the suite root the installer gets; TEMP_ROOT: the user's
// own temporary folder. Exits 0 once the window closed.
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "qv/base/clock.hpp"
#include "qv/ui/fonts.hpp"
#include "qv/ui/shell_services.hpp"
#include "qv/ui/visuals.hpp"
#include "qv/ui/window_shell.hpp"

namespace {

// The check's delay is not what these tests look at.
class QuickClock : public qv::Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point wall_now() const override { return std::chrono::system_clock::now(); }
  void sleep_for(qv::Millis) override {}
};

class ShellHost : public qv::ui::App {
 public:
  explicit ShellHost(qv::ui::ShellServices shell) : shell_(std::move(shell)) {}
  void update(qv::ui::GuiContext& gui) override {
    shell_.update(gui);
    gui.request_repaint_after(std::chrono::milliseconds(300));
  }

 private:
  qv::ui::ShellServices shell_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: qv-shell-host KEY BASE_URL PORT CA_FILE ROOT TEMP_ROOT\n");
    return 2;
  }
  static QuickClock clock;
  qv::ui::install_native_message_boxes();
  qv::ui::NativeOptions options{.title = "Shell host", .inner_size = {1040, 640}, .min_inner_size = {900, 520}};
  const auto ran = qv::ui::run_native(options, [&](qv::ui::CreationContext& creation) -> std::unique_ptr<qv::ui::App> {
    qv::ui::install_system_fonts(*creation.gui.fonts());
    qv::ui::apply_visuals(ImGui::GetStyle());
    auto shell = qv::ui::build_shell_services({"muster", "Quelvane Mustergate", "host", "qv-mustergate", "1.5.3"});
    shell.folders = {argv[5], std::string(argv[5]) + "/modules/muster"};
    shell.updater = {.site = {.verifying_key = argv[1],
                              .base_url = argv[2],
                              .test_route = qv::http::HttpAgentTestRoute{
                                  .port = static_cast<std::uint16_t>(std::atoi(argv[3])), .ca_file = argv[4]}},
                     .clock = &clock,
                     .temp_root = argv[6]};
    shell.start(creation.gui.repaint());
    return std::make_unique<ShellHost>(std::move(shell));
  });
  if (!ran) {
    std::fprintf(stderr, "Could not open the window: %s\n", ran.error().c_str());
    return 1;
  }
  return 0;
}
