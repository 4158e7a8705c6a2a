// The application's entry and its main window.
//
// main() hands kAppInfo and app_main() to the suite's start-up runner, which
// calls app_main() on the main thread once the folders, the crash log and
// the single-instance check are done. app_main() runs the silent engine
// self-test on "--check-engine" and otherwise opens the main window, which
// becomes the GUI thread's loop until it closes.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "qv/module/app_info.hpp"
#include "qv/ui/window_shell.hpp"

namespace qv::muster {

inline constexpr module::AppInfo kAppInfo{
    "muster", "Quelvane Mustergate",
    "Scan realms for Mercenary Houses and publish the ones found in the chat.", "qv-mustergate", "1.5.3"};

// The main window's fixed title.
inline constexpr std::string_view kMainWindowTitle = "Quelvane Mustergate — Mercenary Houses by Realm";
inline constexpr ui::Size kMainWindowSize{1040, 640};
inline constexpr ui::Size kMainWindowMinSize{900, 520};

// What the window's creator builds the application from.
struct CreatorPayload {
  module::ModuleContext context;
  module::ModuleFolders folders;
};

// 0 after the self-test or after the window closed, 1 when the window could
// not open. Arguments other than "--check-engine" are ignored.
int app_main(module::ModuleContext context, module::ModuleFolders folders);

// Runs the main window. The icon that does not decode leaves the window
// without one. When the window cannot open: the error box "Could not open
// the window: <toolkit's text>" captioned `title` (also on standard error as
// "<title>: <text>") and 1; otherwise 0 once it has closed.
int run_window(std::string_view title, std::span<const std::uint8_t> icon_png, ui::Size inner_size,
               ui::Size min_inner_size, CreatorPayload payload);

// The window's creator, on the GUI thread before the first frame: fonts,
// colours, then the application state.
std::unique_ptr<ui::App> create_app(ui::CreationContext& creation, CreatorPayload payload);

}  // namespace qv::muster
