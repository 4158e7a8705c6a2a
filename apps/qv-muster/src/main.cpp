// The program's entry: the suite's start-up runner with this application.
// The native boxes come first, so the runner's own messages ("... is
// already open.", a module folder that cannot be opened) are boxes a
// person sees, not only lines on standard error.
#include "app/app_main.hpp"
#include "qv/module/runner.hpp"
#include "qv/ui/window_shell.hpp"

int main(int argc, char** argv) {
  qv::ui::install_native_message_boxes();
  qv::module::run_module(qv::muster::kAppInfo, qv::muster::app_main, argc, argv);
}
