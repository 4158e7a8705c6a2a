// The real program under the test run's X display with a chromium on the
// account's port showing the game stand-in, driven from outside as a person
// would: it connects by itself, "Copy" fills the desktop's clipboard, "Clear"
// asks and empties the list, "Disconnect" disconnects, and closing the
// window ends it with code 0. Widgets are found through the program's
// widget probe file; on a failure the screen is kept as a picture.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "program_process.hpp"
#include "qv/testing/chromium_harness.hpp"
#include "qv/testing/game_standin.hpp"
// Last: it brings Xlib, whose macros would break headers after it.
#include "qv/testing/x11_probe.hpp"

namespace qv::muster {
namespace {
using namespace std::chrono_literals;
using qv::muster::testing::Clock;
using qv::muster::testing::lines_of;
using qv::muster::testing::Program;
using qv::testing::command_output;
namespace fs = std::filesystem;
namespace t = qv::testing;

const std::string kTitle = "Quelvane Mustergate — Mercenary Houses by Realm";
// Upper bounds for a busy machine; a healthy run takes a fraction.
constexpr auto kUiLimit = 30s;
constexpr auto kConnectLimit = 150s;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class HousesWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the gui tests need an X display (run under xvfb-run)";
    root_ = fs::temp_directory_path() / ("qv-houses-window-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    module_ = root_ / "modules" / "muster";
    fs::create_directories(module_ / "logs");
    fs::create_directories(root_ / "config");
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    fs::copy_file(QV_MUSTER_EXE, module_ / "qv-muster");

    t::GameStandinOptions options;
    options.login_variant = t::LoginVariant::already_authenticated;
    options.page_interval = 300ms;
    auto game = t::GameStandin::start(options);
    ASSERT_TRUE(game) << game.error();
    game_ = std::move(*game);
    t::ChromiumOptions browser;
    browser.game_port = game_->port();
    browser.start_url = game_->game_url();
    auto chromium = t::ChromiumHarness::start(browser);
    ASSERT_TRUE(chromium) << chromium.error();
    chromium_ = std::move(*chromium);

    std::ofstream(root_ / "config" / "accounts.json")
        << nlohmann::json{{"accounts",
                           {{{"name", "Account 1"}, {"cdp_port", chromium_->port()}, {"profile_dir", (root_ / "profile").string()}}}}};
    std::ofstream(root_ / "config" / "settings.json")
        << nlohmann::json{{"browser",
                           {{"game_url", game_->game_url()},
                            {"game_url_filter", "quelvane.test"},
                            {"realm_host_pattern", game_->realm_host_pattern()}}},
                          {"login", {{"enabled", false}}}};
    // Newest first: K12, then K13.
    std::ofstream(module_ / "logs" / "casas_mercenarios.json") << R"([
      {"k": 13, "x": 1, "y": 2, "marchas": 0, "jogadores": 0, "unidades": 0, "primeira_chegada": null, "quando": "2024-05-01T10:00:00"},
      {"k": 12, "x": 216, "y": 232, "marchas": 1, "jogadores": 1, "unidades": 5, "primeira_chegada": 1.0, "quando": "2024-05-01T13:45:10"}])";
  }

  void TearDown() override {
    if (HasFailure()) {
      const fs::path kept = fs::temp_directory_path() / "qv-houses-window-failure.png";
      command_output({"import", "-window", "root", kept.string()});
      std::cerr << "screen kept in " << kept << "; program's standard error:\n" << read_text(root_ / "stderr.txt");
    }
    program_.reset();
    chromium_.reset();
    fs::remove_all(root_);
  }

  void start_program() {
    program_ = std::make_unique<Program>(module_ / "qv-muster", std::vector<std::string>{},
                                         std::map<std::string, std::optional<std::string>>{
                                             {"QV_WIDGET_PROBE", (root_ / "probe.json").string()},
                                             {"QV_TEST_LOCK_DIR", (root_ / "run").string()},
                                             {"TMPDIR", (root_ / "run").string()},
                                             {"SDL_VIDEODRIVER", std::nullopt}},
                                         root_ / "stderr.txt");
    ASSERT_GT(program_->pid(), 0);
    for (const auto until = Clock::now() + kUiLimit; Clock::now() < until && window_.empty();) {
      for (const auto& id : lines_of(command_output({"xdotool", "search", "--pid", std::to_string(program_->pid())}))) {
        if (lines_of(command_output({"xdotool", "getwindowname", id})) == std::vector<std::string>{kTitle}) window_ = id;
      }
      std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(window_.empty()) << "no main window";
  }

  // The widget labelled (or showing) `label` in the latest probe, once
  // `ready` holds for it.
  template <class Ready>
  std::optional<nlohmann::json> wait_widget(const std::string& label, Ready ready, Clock::duration limit = kUiLimit) {
    for (const auto until = Clock::now() + limit; Clock::now() < until;) {
      const auto probe = nlohmann::json::parse(read_text(root_ / "probe.json"), nullptr, false);
      if (probe.is_array()) {
        for (const auto& widget : probe) {
          if ((widget["label"] == label || widget["text"] == label) && ready(widget)) return widget;
        }
      }
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }
  std::optional<nlohmann::json> wait_widget(const std::string& label) {
    return wait_widget(label, [](const nlohmann::json&) { return true; });
  }

  void click(const nlohmann::json& widget) {
    const auto& r = widget["rect"];
    const int x = int(r[0].get<double>() + r[2].get<double>() / 2);
    const int y = int(r[1].get<double>() + r[3].get<double>() / 2);
    command_output({"xdotool", "mousemove", "--window", window_, std::to_string(x), std::to_string(y)});
    std::this_thread::sleep_for(150ms);
    command_output({"xdotool", "click", "1"});
    std::this_thread::sleep_for(150ms);
  }

  bool log_has(const std::string& message, Clock::duration limit = kUiLimit) {
    for (const auto until = Clock::now() + limit; Clock::now() < until; std::this_thread::sleep_for(100ms)) {
      if (read_text(module_ / "logs" / "mustergate.log").find("] " + message + "\n") != std::string::npos) return true;
    }
    return false;
  }

  fs::path root_;
  fs::path module_;
  std::unique_ptr<t::GameStandin> game_;
  std::unique_ptr<t::ChromiumHarness> chromium_;
  std::unique_ptr<Program> program_;
  std::string window_;
};

TEST_F(HousesWindowTest, ConnectsCopiesClearsDisconnectsAndClosesWithCodeZero) {
  start_program();

  // The watcher finds the browser on the account's port and connects it.
  const auto dot = wait_widget("connection_dot", [](const auto& w) { return w["text"] == "● 1/1 window(s)"; },
                               kConnectLimit);
  ASSERT_TRUE(dot) << read_text(module_ / "logs" / "mustergate.log");
  EXPECT_EQ((*dot)["colour"], nlohmann::json::array({63, 185, 80}));
  ASSERT_TRUE(wait_widget("Disconnect", [](const auto&) { return true; }, kConnectLimit));
  EXPECT_TRUE(log_has("1 of 1 window(s) ready: Account 1", kConnectLimit));

  // "Copy" puts the houses on the desktop's clipboard, newest first.
  const auto copy = wait_widget("Copy");
  ASSERT_TRUE(copy);
  click(*copy);
  ASSERT_TRUE(log_has("2 house(s) copied."));
  EXPECT_EQ(command_output({"xclip", "-o", "-selection", "clipboard"}), "K12 X:216 Y:232\nK13 X:1 Y:2");

  // "Clear" asks; Yes (the box's default button) empties list and file.
  const auto clear = wait_widget("Clear");
  ASSERT_TRUE(clear);
  click(*clear);
  std::string box;
  for (const auto until = Clock::now() + kUiLimit; Clock::now() < until && box.empty(); std::this_thread::sleep_for(100ms)) {
    // The toolkit's box carries no class for a name search: read the tree.
    for (const auto& line : lines_of(command_output({"xwininfo", "-root", "-tree"}))) {
      const auto at = line.find(" \"Clear\": (");
      if (at != std::string::npos) box = line.substr(line.find_first_not_of(' '), at - line.find_first_not_of(' '));
    }
  }
  ASSERT_FALSE(box.empty()) << "no question box";
  std::this_thread::sleep_for(300ms);
  command_output({"xdotool", "key", "--window", box, "Return"});
  for (const auto until = Clock::now() + kUiLimit;
       Clock::now() < until && read_text(module_ / "logs" / "casas_mercenarios.json") != "[]";) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(read_text(module_ / "logs" / "casas_mercenarios.json"), "[]");

  // "Disconnect" drops the connection and says so.
  const auto disconnect = wait_widget("Disconnect");
  ASSERT_TRUE(disconnect);
  click(*disconnect);
  EXPECT_TRUE(log_has("Disconnected from all windows."));
  EXPECT_TRUE(wait_widget("Connect to Game"));

  ASSERT_TRUE(qv::testing::send_window_close(window_));
  EXPECT_EQ(program_->wait_exit(kUiLimit), 0) << read_text(root_ / "stderr.txt");
  EXPECT_TRUE(chromium_->alive()) << "the browser stays open when close_on_exit is off";
}

}  // namespace
}  // namespace qv::muster
