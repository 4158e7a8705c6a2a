// The suite shell's state inside an application: the top bar, the update
// row and the updater's channel, shared with the application's frame.
//
// One record per application, owned by its application state and touched
// only on the GUI thread; the updater's workers reach it only through the
// update channel and the two shared flags.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "qv/base/channel.hpp"
#include "qv/base/clock.hpp"
#include "qv/module/app_info.hpp"
#include "qv/ui/gui_context.hpp"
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
  float bar_bottom = 0;            // the application's panels start here
  bool settings_clicked = false;   // "Settings" was clicked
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
  // the top bar, then the clicked action. `settings_open` disables the
  // Settings button.
  ShellFrame update(GuiContext& gui, bool settings_open = false);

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

 private:
  void apply(UpdateEvent event, GuiContext& gui);
  void accept_update(const Repaint& repaint);
};

// Builds the record for the application `context` describes: a new update
// channel, copies of its id, name and version, the folders of the running
// executable, the creation moment, the two flags (off, on), the built-in
// update site. Cannot fail.
ShellServices build_shell_services(const module::ModuleContext& context);

}  // namespace qv::ui
