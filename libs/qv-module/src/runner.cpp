// run_module(): the fixed order of start-up. Every exit ends the process
// at once with std::_Exit after flushing the standard streams; nothing of
// the runner is torn down.
#include "qv/module/runner.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "qv/base/path_text.hpp"
#include "qv/config/migration.hpp"
#include "qv/module/crash_log.hpp"
#include "qv/module/instance.hpp"
#include "qv/module/shell.hpp"
#include "qv/platform/command_line.hpp"
#include "qv/platform/files.hpp"
#include "qv/platform/folders.hpp"
#include "qv/platform/process.hpp"
#include "qv/platform/standard_streams.hpp"

namespace qv::module {
namespace fs = std::filesystem;

namespace {

std::vector<std::string>& saved_args() {
  static std::vector<std::string> args;
  return args;
}

bool args_saved = false;

[[noreturn]] void end_process(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

// The folders that hold settings, accounts and logs, of the suite and of
// this application: made by earlier versions with the system's default
// mode, they are closed to other users here (new ones are made so).
void keep_folders_private(const ModuleFolders& folders) {
  for (const fs::path& folder : {folders.root / "config", folders.root / "logs", folders.module_dir / "config",
                                 folders.module_dir / "logs"}) {
    qv::platform::restrict_folder(folder);
  }
}

[[noreturn]] void run_steps(const AppInfo& info, const AppMain& app_main) {
  // A reader that went away (a closed pipe on standard output, a dropped
  // socket) is an error to handle, never the end of the process.
  qv::platform::ignore_broken_pipe();
  // Lines end in "\n" alone, the manifest's included.
  qv::platform::use_binary_standard_streams();

  // 1-2. The manifest comes before anything else is looked at or written.
  ModuleContext context = build_context(info);
  for (const auto& arg : saved_args()) {
    if (arg == "--manifest") {
      const std::string line = manifest_line(context);
      std::fwrite(line.data(), 1, line.size(), stdout);
      end_process(0);
    }
  }

  // 3-4. Folders from where the executable lies.
  auto executable = qv::platform::find_executable_path();
  if (!executable) {
    message_box(context.name, fmt::format("Could not find the program folder: {}", executable.error()), true);
    end_process(1);
  }
  ModuleFolders folders = find_folders(*executable, context.id);

  // 5. From here on a fatal failure leaves its entry in root/logs/toolkit.log.
  install_panic_log(folders.root);

  // 6. A failed migration is reported and start-up goes on.
  if (auto migrated = qv::config::migrate_legacy_config(shared_paths_of(folders)); !migrated) {
    std::fprintf(stderr, "migrate: %s\n", migrated.error().c_str());
  }

  // 7. Every relative path of the application lies in the module folder.
  std::error_code ec;
  fs::create_directories(folders.module_dir, ec);
  if (ec) {
    message_box(context.name, fmt::format("Could not open the module folder: {}", ec.message()), true);
    end_process(1);
  }
  if (auto entered = qv::platform::set_working_dir(folders.module_dir); !entered) {
    message_box(context.name, fmt::format("Could not open the module folder: {}", entered.error()), true);
    end_process(1);
  }

  keep_folders_private(folders);

  // 8. One instance per application id.
  if (!is_first_instance(context.id)) {
    message_box(context.name, fmt::format("{} is already open.", context.name), false);
    end_process(0);
  }

  // 9.
  const int code = app_main(std::move(context), std::move(folders));
  end_process(code);
}

}  // namespace

const std::vector<std::string>& program_args() {
  if (!args_saved) {
    saved_args() = qv::platform::command_line_arguments();
    args_saved = true;
  }
  return saved_args();
}

void run_module(const AppInfo& info, AppMain app_main, int argc, char** argv) {
  saved_args() = qv::platform::utf8_arguments(argc, argv);
  args_saved = true;
  run_steps(info, app_main);
}

void run_module(const AppInfo& info, AppMain app_main) {
  program_args();
  run_steps(info, app_main);
}

}  // namespace qv::module
