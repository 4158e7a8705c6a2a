// The real program's main window driven from outside as a person would,
// over a desk of its own (suite tree, game stand-in, chromium):
// widgets found through the program's widget probe file, clicks and typing
// through the desktop (desktop.hpp), the question boxes answered by key,
// the log file read, the window's pixels taken from the screen. Include it
// last: on POSIX it brings Xlib, whose macros would break headers after it.
#pragma once
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "program_process.hpp"
#include "qv/game/chat_page.hpp"
#include "qv/testing/chat_standin.hpp"
#include "qv/testing/chromium_harness.hpp"
#include "qv/testing/game_standin.hpp"
#include "wine_chromium.hpp"
// Last: it brings Xlib on POSIX.
#include "desktop.hpp"

namespace qv::muster::testing {

inline const std::string kMainWindowTitle = "Quelvane Mustergate — Mercenary Houses by Realm";
// The desk's browser: the harness's chromium, or on Windows the same
// chromium started from under Wine.
#ifdef _WIN32
using DeskBrowser = WineChromium;
#else
using DeskBrowser = qv::testing::ChromiumHarness;
#endif

// Upper bound for a busy machine; a healthy run takes a fraction.
inline constexpr auto kUiLimit = 30s;

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A suite tree for the real program (root/config for the shared files,
// root/modules/muster with the program, its config and logs folders) and
// the game stand-in with a chromium showing it, the one account of the
// accounts file on that chromium's port. With the chat, the chat stand-in
// serves the chat service's own domain, which that chromium maps to it, so
// the program reaches it as it reaches the service; the game page's chat
// user is "U1". Check error() after building.
class WindowDesk {
 public:
  // `name` tells the tree apart from other tests' trees.
  explicit WindowDesk(const std::string& name, nlohmann::json account_fields = nlohmann::json::object(),
                      bool with_chat = false)
      : root_(fs::temp_directory_path() / (name + "-" + std::to_string(own_pid()))), module_(root_ / "modules" / "muster") {
    fs::remove_all(root_);
    fs::create_directories(module_ / "config");
    fs::create_directories(module_ / "logs");  // the log never makes its folder
    fs::create_directories(root_ / "config");
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    fs::copy_file(QV_MUSTER_EXE, module_ / program_file_name());

    qv::testing::GameStandinOptions options;
    options.login_variant = qv::testing::LoginVariant::already_authenticated;
    options.page_interval = 300ms;
    if (with_chat) {
      qv::testing::ChatStandinOptions chat_options;
      chat_options.domain = std::string(game::kChatDomain);
      auto chat = qv::testing::ChatStandin::start(chat_options);
      if (!chat) {
        error_ = chat.error();
        return;
      }
      chat_ = std::move(*chat);
      chat_->add_user("U1", "Una");
      options.chat = qv::testing::GameChatOptions{chat_->domain(), chat_->app_id(), "U1", "",
                                                  qv::testing::ChatOpening::socket, {}};
    }
    auto game = qv::testing::GameStandin::start(options);
    if (!game) {
      error_ = game.error();
      return;
    }
    game_ = std::move(*game);
    qv::testing::ChromiumOptions browser;
    browser.game_port = game_->port();
    browser.start_url = game_->game_url();
    if (chat_) {
      browser.chat_port = chat_->port();
      browser.chat_domain = chat_->domain();
    }
    auto chromium = DeskBrowser::start(browser);
    if (!chromium) {
      error_ = chromium.error();
      return;
    }
    chromium_ = std::move(*chromium);

    nlohmann::json account{{"name", "Account 1"}, {"cdp_port", chromium_->port()}, {"profile_dir", (root_ / "profile").string()}};
    account.update(account_fields);
    std::ofstream(root_ / "config" / "accounts.json") << nlohmann::json{{"accounts", {account}}};
    std::ofstream(root_ / "config" / "settings.json")
        << nlohmann::json{{"browser",
                           {{"game_url", game_->game_url()},
                            {"game_url_filter", "quelvane.test"},
                            {"realm_host_pattern", game_->realm_host_pattern()}}},
                          {"login", {{"enabled", false}}}};
  }
  ~WindowDesk() {
    chromium_.reset();
    fs::remove_all(root_);
  }
  WindowDesk(const WindowDesk&) = delete;
  WindowDesk& operator=(const WindowDesk&) = delete;

  const std::string& error() const { return error_; }
  const fs::path& root() const { return root_; }
  const fs::path& module() const { return module_; }
  qv::testing::GameStandin& game() { return *game_; }
  DeskBrowser& chromium() { return *chromium_; }
  qv::testing::ChatStandin& chat() { return *chat_; }

  // Keeps the screen as a picture and tells where, with `stderr_text`.
  void keep_screen(const std::string& name, const std::string& stderr_text) const {
    const fs::path kept = fs::temp_directory_path() / (name + "-failure.png");
    save_screen(kept);
    std::cerr << "screen kept in " << kept << "; program's standard error:\n" << stderr_text;
  }

 private:
  fs::path root_;
  fs::path module_;
  std::string error_;
  std::unique_ptr<qv::testing::ChatStandin> chat_;
  std::unique_ptr<qv::testing::GameStandin> game_;
  std::unique_ptr<DeskBrowser> chromium_;
};

class ProgramWindow {
 public:
  using Environment = std::map<std::string, std::optional<std::string>>;

  // Starts the program of `module` (root/modules/muster) with its probe
  // file, lock and temporary folders under `root` (and the variables of
  // `extra`), and waits for its main window; window() is empty when none
  // came. Another program `exe` with `args` and its window's `title` may
  // stand in for it.
  ProgramWindow(const fs::path& root, const fs::path& module, const Environment& extra = {},
                const fs::path& exe = {}, std::vector<std::string> args = {},
                const std::string& title = kMainWindowTitle)
      : root_(root), module_(module) {
    Environment env = own_folders(root_);
    env["QV_WIDGET_PROBE"] = (root_ / "probe.json").string();
    env["SDL_VIDEODRIVER"] = std::nullopt;
    for (const auto& [name, value] : extra) env[name] = value;
    program_ = std::make_unique<Program>(exe.empty() ? module_ / program_file_name() : exe, std::move(args), env,
                                         root_ / "stderr.txt");
    for (const auto until = Clock::now() + kUiLimit; program_->pid() > 0 && Clock::now() < until && window_.empty();) {
      window_ = window_of(program_->pid(), title);
      if (window_.empty()) std::this_thread::sleep_for(100ms);
    }
  }

  const std::string& window() const { return window_; }
  Program& program() { return *program_; }
  std::string standard_error() const { return read_text(root_ / "stderr.txt"); }
  std::string log_text() const { return read_text(module_ / "logs" / "mustergate.log"); }

  // The widget labelled `label` in the latest probe, or failing that the
  // one showing it, once `ready` holds for it.
  template <class Ready>
  std::optional<nlohmann::json> wait_widget(const std::string& label, Ready ready, Clock::duration limit = kUiLimit) const {
    for (const auto until = Clock::now() + limit; Clock::now() < until;) {
      const auto probe = nlohmann::json::parse(read_text(root_ / "probe.json"), nullptr, false);
      if (probe.is_array()) {
        for (const char* key : {"label", "text"}) {
          for (const auto& widget : probe) {
            if (widget[key] == label && ready(widget)) return widget;
          }
        }
      }
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }
  std::optional<nlohmann::json> wait_widget(const std::string& label) const {
    return wait_widget(label, [](const nlohmann::json&) { return true; });
  }

  void click(const nlohmann::json& widget) const { click_in(window_, widget); }
  // Clicks the centre of `widget`, drawn in the program's window `window`
  // (an option window of its own: its widgets are probed in its own points).
  void click_in(const std::string& window, const nlohmann::json& widget) const {
    const auto& r = widget["rect"];
    click_at(window, int(r[0].get<double>() + r[2].get<double>() / 2), int(r[1].get<double>() + r[3].get<double>() / 2));
  }
  // Turns the mouse wheel down `notches` times over the centre of `widget`
  // (a scroll area holding it moves its content up).
  void wheel_down_over(const nlohmann::json& widget, int notches) const {
    const auto& r = widget["rect"];
    move_pointer_in(window_, int(r[0].get<double>() + r[2].get<double>() / 2),
                    int(r[1].get<double>() + r[3].get<double>() / 2));
    std::this_thread::sleep_for(150ms);
    wheel(notches);
    std::this_thread::sleep_for(300ms);
  }
  // The window is raised and given the keyboard first: the program's other
  // windows may cover it, and the toolkit follows the pointer only in the
  // window that holds the keyboard.
  void click_at(const std::string& window, int x, int y) const {
    raise_and_focus(window);
    move_pointer_in(window, x, y);
    std::this_thread::sleep_for(150ms);
    qv::muster::testing::click(1);  // the desktop's, not the member
    std::this_thread::sleep_for(150ms);
  }

  // The program's window titled `title` once it is there; empty when none came.
  std::string wait_window(const std::string& title) const {
    for (const auto until = Clock::now() + kUiLimit; Clock::now() < until; std::this_thread::sleep_for(100ms)) {
      if (auto id = window_of(program_->pid(), title); !id.empty()) return id;
    }
    return {};
  }

  // Clicks into the box `widget` (of the main window or of the program's
  // window `in`), selects what it holds and types `text` over it; true once
  // the probe shows the box holding `text`. The window
  // takes the keyboard first (without a window manager a closed box leaves
  // it nowhere), and a try whose keys came before the box was active is
  // made again.
  bool type_into(const nlohmann::json& widget, const std::string& text, const std::string& in = {}) const {
    const std::string label = widget["label"];
    for (int attempt = 0; attempt < 3; ++attempt) {
      const std::string& window = in.empty() ? window_ : in;
      raise_and_focus(window);
      click_in(window, widget);
      std::this_thread::sleep_for(300ms);
      // Keys go to the focused window (the toolkit ignores sent key
      // events), held across a frame: the toolkit reads which keys are down
      // once a frame, so a press and release in between would be lost.
      key_down("ctrl+a");
      std::this_thread::sleep_for(150ms);
      key_up("ctrl+a");
      std::this_thread::sleep_for(150ms);
      type_text(text);
      if (wait_widget(label, [&](const nlohmann::json& w) { return w["text"] == text; }, 3s)) return true;
    }
    return false;
  }

  // True once the log holds the line `message`.
  bool log_has(const std::string& message, Clock::duration limit = kUiLimit) const {
    for (const auto until = Clock::now() + limit; Clock::now() < until; std::this_thread::sleep_for(100ms)) {
      if (log_text().find("] " + message + "\n") != std::string::npos) return true;
    }
    return false;
  }

  // Presses `key` in the box titled `caption` (Return takes its default
  // button, Yes); false when no such box came.
  bool answer_box(const std::string& caption, const std::string& key = "Return") const {
    std::string box;
    for (const auto until = Clock::now() + kUiLimit; Clock::now() < until && box.empty(); std::this_thread::sleep_for(100ms)) {
      const auto boxes = windows_titled(caption);
      if (!boxes.empty()) box = boxes.back();
    }
    if (box.empty()) return false;
    std::this_thread::sleep_for(300ms);
    press_key_in(box, key);
    return true;
  }

  // How many pixels of the window inside `widget`'s rectangle `is_hue`
  // accepts (red, green, blue), in a screenshot taken now.
  template <class Hue>
  int pixels_where(const nlohmann::json& widget, Hue is_hue) const {
    const auto picture = window_picture(window_);
    if (!picture) return 0;
    const auto& r = widget["rect"];
    int hits = 0;
    for (int y = int(r[1].get<double>()); y < int(r[1].get<double>() + r[3].get<double>()) && y < picture->height; ++y) {
      for (int x = int(r[0].get<double>()); x < int(r[0].get<double>() + r[2].get<double>()) && x < picture->width; ++x) {
        const unsigned char* p = picture->rgb.data() + (std::size_t(y) * std::size_t(picture->width) + std::size_t(x)) * 3;
        hits += is_hue(int(p[0]), int(p[1]), int(p[2]));
      }
    }
    return hits;
  }
  // pixels_where once more than `more_than` pixels match, in screenshots
  // taken until kUiLimit (the screen shows a frame a moment after the probe
  // has described it); the last count otherwise.
  template <class Hue>
  int wait_pixels(const nlohmann::json& widget, Hue is_hue, int more_than) const {
    int hits = pixels_where(widget, is_hue);
    for (const auto until = Clock::now() + kUiLimit; hits <= more_than && Clock::now() < until;) {
      std::this_thread::sleep_for(100ms);
      hits = pixels_where(widget, is_hue);
    }
    return hits;
  }

  // Moves the pointer to the screen's bottom-right corner, off the
  // program's windows: a button under the pointer is drawn lighter, and a
  // window that opens under it puts it there.
  static void park_pointer() {
    const Size size = screen_size();
    if (size.width > 0) move_pointer_to(size.width - 1, size.height - 1);
  }

 private:
  fs::path root_;
  fs::path module_;
  std::unique_ptr<Program> program_;
  std::string window_;
};

}  // namespace qv::muster::testing
