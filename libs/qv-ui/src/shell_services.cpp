#include "qv/ui/shell_services.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include "qv/base/thread.hpp"
#include "qv/module/instance.hpp"
#include "qv/platform/folders.hpp"
#include "qv/ui/dialogs.hpp"
#include "qv/ui/panel_window.hpp"
#include "qv/ui/updates/installer.hpp"
#include "qv/ui/updates/update_workers.hpp"
#include "qv/ui/visuals.hpp"

namespace qv::ui {
namespace {

const ImVec2 kBarPadding{10.0f, 4.0f};
constexpr const char* kBarId = "##suite_top_bar";

UpdateLink link_of(const ShellServices& shell, const Repaint& repaint) {
  return {.channel = shell.updates, .repaint = repaint, .shell_open = shell.shell_open};
}

}  // namespace

ShellServices::~ShellServices() {
  if (shell_open) shell_open->store(false);
}

void ShellServices::start(const Repaint& repaint) {
  if (started) return;
  started = true;
  module::signal_ready(app_id);
  // Without a key and an address there is nothing to check against: no
  // request goes out and no update is offered.
  if (!updater.site.configured()) return;
  start_thread("update check", [link = link_of(*this, repaint), id = app_id, version = app_version,
                                site = updater.site, clock = updater.clock] {
    update_check_worker(link, id, version, site, *clock);
  });
}

void ShellServices::apply(UpdateEvent event, GuiContext& gui) {
  const auto* finished = std::get_if<UpdateEvent::Finished>(&event.kind);
  const auto* installer = finished ? std::get_if<std::filesystem::path>(&finished->outcome) : nullptr;
  if (installer && std::holds_alternative<UpdateState::Downloading>(update_state.kind)) {
    const auto error = run_installer(*installer, folders.root, app_id);
    update_state = after_installer(update_state, error);
    if (!error) gui.close_window();
    return;
  }
  update_state = after_event(update_state, event);
}

void ShellServices::accept_update(const Repaint& repaint) {
  const auto entry = offered_entry(update_state);
  if (!entry || (install_running && install_running->load())) return;
  const std::string question = fmt::format(
      "Update {0} to v{1}?\n\nThe window closes, the new version is installed and {0} opens again. Anything "
      "running now (a search, a monitor) stops.",
      app_name, entry->version);
  if (!confirm_yes_no("Update", question)) return;
  update_state = after_accept(update_state);
  if (install_running) install_running->store(true);
  start_thread("update install", [link = link_of(*this, repaint), entry = *entry, site = updater.site,
                                  temp = updater.temp_root, running = install_running] {
    update_install_worker(link, entry, site, temp, running);
  });
}

ShellFrame ShellServices::update(GuiContext& gui) {
  while (auto event = updates->try_receive()) apply(std::move(*event), gui);

  const ImGuiViewport* view = ImGui::GetMainViewport();
  const float row = update_row_height();
  const ImVec2 size(view->WorkSize.x, row + 2 * kBarPadding.y);
  std::optional<TopBarAction> action;
  {
    PanelWindow bar(kBarId, view->WorkPos, size, palette::kSunkenFill, kBarPadding);
    update_row(app_name, app_version, update_state, settings_window.has_value(), row, action);
  }

  if (action == TopBarAction::Settings) open_settings();
  if (action == TopBarAction::Update) accept_update(gui.repaint());
  show_settings(gui);
  return {.bar_bottom = view->WorkPos.y + size.y};
}

ShellServices build_shell_services(const module::ModuleContext& context) {
  ShellServices shell;
  shell.updates = Channel<UpdateEvent>::create();
  shell.app_id = context.id;
  shell.app_name = context.name;
  shell.app_version = context.version;
  shell.folders = module::find_folders(platform::executable_path(), context.id);
  shell.created = std::chrono::steady_clock::now();
  shell.install_running = std::make_shared<std::atomic<bool>>(false);
  shell.shell_open = std::make_shared<std::atomic<bool>>(true);
  shell.updater = {.site = built_in_update_site(), .clock = &system_clock(), .temp_root = platform::user_temp_folder()};
  shell.updater.site.user_agent = http::user_agent_for(context.name, context.version);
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
