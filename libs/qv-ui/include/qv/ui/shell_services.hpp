// The suite shell's state inside an application: the top bar with its
// update row, the Settings window while it is open, and the updater's
// channel, shared with the application's frame.
//
// One record per application, owned by its application state and touched
// only on the GUI thread; the updater's workers reach it only through the
// update channel and the two shared flags. update() is the first call of
// every frame: the bar, its actions and the Settings window.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "qv/base/channel.hpp"
#include "qv/base/clock.hpp"
#include "qv/module/app_info.hpp"
#include "qv/ui/gui_context.hpp"
#include "qv/ui/settings_window.hpp"
#include "qv/ui/top_bar.hpp"
#include "qv/ui/update_state.hpp"
#include "qv/ui/updates/update_site.hpp"

namespace qv::ui {

// Where and how the updater works; the program keeps the built-in values,
// tests point them at the stand-in and a folder of their own.
struct UpdaterSetup {
  UpdateSite site;
  Clock* clock = &system_clock();      // the check's delay
  std::filesystem::path temp_root;     // the user's own temporary folder
};

// What the bar drew this frame.
struct ShellFrame {
  float bar_bottom = 0;  // the application's panels start here
};

struct ShellServices {
  ~ShellServices();
  ShellServices() = default;
  ShellServices(ShellServices&&) = default;
  ShellServices& operator=(ShellServices&&) = default;

  // Once, before the first frame: the "_ready" mutex and the update check
  // (when the build has a key and an address). Later calls do nothing.
  void start(const Repaint& repaint);

  // First thing of every frame: the updater's events (a verified installer
  // is started here, and on success the main window is asked to close),
  // the top bar, the clicked action ("Settings" opens the window, "Update"
  // asks and starts the download), then the Settings window while it is
  // held.
  ShellFrame update(GuiContext& gui);

  // A new Settings window over the suite's shared files (with the
  // application's own tab for "muster"), replacing one that is held.
  void open_settings();
  // Shows the held Settings window for this frame as a native window of
  // its own; drops it once it is closed. Nothing without one.
  void show_settings(GuiContext& gui);

  // The update channel, both ends: workers get copies of the pointer.
  std::shared_ptr<Channel<UpdateEvent>> updates;
  std::string app_id;
  std::string app_name;
  std::string app_version;
  // Found again from the executable's path (empty when the system cannot
  // tell it, so "." stands for the executable's folder).
  module::ModuleFolders folders;
  // Monotonic moment the record was built.
  std::chrono::steady_clock::time_point created;
  // Shared with the updater's workers: an install worker runs (starts off);
  // the shell is there to hear them (starts on, cleared when it goes).
  std::shared_ptr<std::atomic<bool>> install_running;
  std::shared_ptr<std::atomic<bool>> shell_open;
  UpdaterSetup updater;
  UpdateState update_state;
  // False until start() has run.
  bool started = false;
  // The Settings window while it is open.
  std::optional<SettingsWindow> settings_window;

 private:
  void apply(UpdateEvent event, GuiContext& gui);
  void accept_update(const Repaint& repaint);
};

// The Settings window's native window: its fixed id, and the title made
// from the application's name with its sizes.
inline constexpr const char* kSettingsViewportId = "qv_settings_window";
ChildWindowOptions settings_window_options(const std::string& app_name);

// Builds the record for the application `context` describes: a new update
// channel, copies of its id, name and version, the folders of the running
// executable, the creation moment, the two flags (off, on), the built-in
// update site. Cannot fail.
ShellServices build_shell_services(const module::ModuleContext& context);

}  // namespace qv::ui
