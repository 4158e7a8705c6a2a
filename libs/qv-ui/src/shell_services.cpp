#include "qv/ui/shell_services.hpp"

#include <fmt/format.h>

#include "qv/platform/folders.hpp"

namespace qv::ui {

ShellServices build_shell_services(const module::ModuleContext& context) {
  ShellServices shell;
  shell.updates = Channel<UpdateEvent>::create();
  shell.app_id = context.id;
  shell.app_name = context.name;
  shell.app_version = context.version;
  shell.folders = module::find_folders(platform::executable_path(), context.id);
  shell.created = std::chrono::steady_clock::now();
  return shell;
}

ChildWindowOptions settings_window_options(const std::string& app_name) {
  return {fmt::format("Settings - Quelvane Tools ({})", app_name), {1040, 720}, {900, 500}};
}

void ShellServices::open_settings() {
  settings_window = open_settings_window(module::shared_paths_of(folders), app_id == "muster");
}

void ShellServices::show_settings(GuiContext& gui) {
  if (!settings_window) return;
  show_settings_window(gui, kSettingsViewportId, settings_window_options(app_name), *settings_window);
  if (!settings_window->open) settings_window.reset();
}

}  // namespace qv::ui
