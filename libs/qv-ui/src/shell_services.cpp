#include "qv/ui/shell_services.hpp"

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

}  // namespace qv::ui
