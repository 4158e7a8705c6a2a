// The application object of the main window.
//
// The window shell builds AppState once (create_app), calls update() every
// frame and on_exit() once when the window closes. Everything in it belongs
// to the GUI thread; workers reach the GUI only through the UI event channel
// (event_sink), whose receiving end is drained at the top of each frame.
//
// The state is a list of groups, in a fixed order, each built from the
// StartInputs by its own initialiser below: a new group (the options
// windows, the search, the game windows) is one member line here plus the
// file that defines it.
#pragma once
#include <string_view>

#include "app/app_log.hpp"
#include "app/ui_event.hpp"
#include "qv/base/clock.hpp"
#include "qv/module/app_info.hpp"
#include "qv/ui/gui_context.hpp"
#include "qv/ui/shell_services.hpp"
#include "qv/ui/window_shell.hpp"

namespace qv::muster {

// What every group is built from; kept for the life of the state.
struct StartInputs {
  module::ModuleContext context;
  module::ModuleFolders folders;
  ui::GuiContext gui;
  Clock* clock = &system_clock();
};

// The UI event channel: the sink that workers copy and the GUI's end.
struct UiEvents {
  explicit UiEvents(ui::Repaint repaint);
  UiEventSink event_sink;
  std::shared_ptr<UiEventChannel> event_receiver;
};

class AppState : public ui::App {
 public:
  explicit AppState(StartInputs start);
  ~AppState() override;

  // One frame (gui/frame.cpp).
  void update(ui::GuiContext& gui) override;
  // The window is closing: later sends of workers are dropped.
  void on_exit() override;

  // Appends one line to the application log (file and list).
  void log(std::string_view message) { log_lines.log(message); }

  // Handles one event a worker sent (app/event_dispatch.cpp).
  void apply(UiEvent event);

  // [Groups], in order. Initialisers run in this order and may read the
  // groups above them.
  StartInputs start;
  ui::ShellServices shell{ui::build_shell_services(start.context)};
  UiEvents events{start.gui.repaint()};
  AppLog log_lines{AppLog::kDefaultFile, *start.clock};
};

}  // namespace qv::muster
