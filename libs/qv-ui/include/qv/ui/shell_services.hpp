// The suite shell's state inside an application: what the top bar, the
// Settings window and the updater share with the application's frame.
//
// One record per application, owned by its application state and touched
// only on the GUI thread; the updater's workers reach it only through the
// update channel. The top bar's Settings button opens the Settings window
// (open_settings) and the frame shows it while it is held (show_settings).
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "qv/base/channel.hpp"
#include "qv/module/app_info.hpp"
#include "qv/ui/gui_context.hpp"
#include "qv/ui/settings_window.hpp"

namespace qv::ui {

// What the updater's workers send to the shell.
struct UpdateEvent {
  // Installer bytes downloaded so far (a running total).
  struct Progress {
    std::uint64_t bytes = 0;
  };
  // The download ended: the verified installer's path, or an error text.
  struct Finished {
    std::variant<std::filesystem::path, std::string> outcome;
  };
  std::variant<Progress, Finished> kind;
};

struct ShellServices {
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
  // False until the shell has started its background work.
  bool started = false;
  // The Settings window while it is open.
  std::optional<SettingsWindow> settings_window;

  // A new Settings window over the suite's shared files (with the
  // application's own tab for "muster"), replacing one that is held.
  void open_settings();
  // Shows the held Settings window for this frame as a native window of
  // its own; drops it once it is closed. Nothing without one.
  void show_settings(GuiContext& gui);
};

// The Settings window's native window: its fixed id, and the title made
// from the application's name with its sizes.
inline constexpr const char* kSettingsViewportId = "qv_settings_window";
ChildWindowOptions settings_window_options(const std::string& app_name);

// Builds the record for the application `context` describes: a new update
// channel, copies of its id, name and version, the folders of the running
// executable, the creation moment. Cannot fail.
ShellServices build_shell_services(const module::ModuleContext& context);

}  // namespace qv::ui
