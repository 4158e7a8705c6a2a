#include "app/app_main.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "app/app_icon.hpp"
#include "app/app_state.hpp"
#include "app/check_engine.hpp"
#include "qv/module/runner.hpp"
#include "qv/module/shell.hpp"
#include "qv/ui/fonts.hpp"
#include "qv/ui/visuals.hpp"

namespace qv::muster {

int app_main(module::ModuleContext context, module::ModuleFolders folders) {
  const auto& args = module::program_args();
  if (std::find(args.begin(), args.end(), "--check-engine") != args.end()) {
    run_check_engine(folders);
    return 0;
  }
  return run_window(kMainWindowTitle, app_icon_png(), kMainWindowSize, kMainWindowMinSize,
                    CreatorPayload{std::move(context), std::move(folders)});
}

int run_window(std::string_view title, std::span<const std::uint8_t> icon_png, ui::Size inner_size,
               ui::Size min_inner_size, CreatorPayload payload) {
  ui::NativeOptions options;
  options.title = std::string(title);
  options.inner_size = inner_size;
  options.min_inner_size = min_inner_size;
  options.icon = ui::icon_from_png(icon_png);
  auto ran = ui::run_native(options, [&payload](ui::CreationContext& creation) {
    return create_app(creation, std::move(payload));
  });
  if (!ran) {
    module::message_box(options.title, fmt::format("Could not open the window: {}", ran.error()), true);
    return 1;
  }
  return 0;
}

std::unique_ptr<ui::App> create_app(ui::CreationContext& creation, CreatorPayload payload) {
  ui::install_system_fonts(*creation.gui.fonts());
  ui::apply_visuals(ImGui::GetStyle());
  return std::make_unique<AppState>(StartInputs{std::move(payload.context), std::move(payload.folders), creation.gui});
}

}  // namespace qv::muster
