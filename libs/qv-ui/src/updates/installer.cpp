#include "qv/ui/updates/installer.hpp"

#include <fmt/format.h>

#include "qv/base/path_text.hpp"
#include "qv/base/channel.hpp"
#include "qv/base/thread.hpp"
#include "qv/module/shell.hpp"

namespace qv::ui {
namespace fs = std::filesystem;

namespace {

using InstallerReply = OneShot<Result<std::uint32_t>>;

// Runs the installer to its end on a thread of its own: the start error or
// the exit code goes to `reply`, which nobody reads once run_installer has
// stopped waiting.
void installer_worker(const std::shared_ptr<InstallerReply>& reply, const fs::path& installer,
                      const std::vector<std::string>& args) {
  reply->set(module::run_and_wait(installer, args));
}

}  // namespace

std::vector<std::string> installer_arguments(const fs::path& folder, const fs::path& log_file, bool relaunch) {
  std::vector<std::string> args;
  if (relaunch) {
    args = {"/SILENT", "/RELAUNCH=1"};
  } else {
    args = {"/VERYSILENT"};
  }
  std::string dir = qv::path_to_utf8(folder);
  while (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  for (const char* flag : {"/SUPPRESSMSGBOXES", "/NORESTART", "/SP-", "/NOCANCEL"}) args.emplace_back(flag);
  args.push_back("/DIR=" + dir);
  args.push_back("/LOG=" + qv::path_to_utf8(log_file));
  return args;
}

std::optional<std::string> run_installer(const fs::path& installer, const fs::path& root, const std::string& app_id,
                                         std::chrono::milliseconds wait) {
  const fs::path logs = root / "logs";
  std::error_code ec;
  fs::create_directories(logs, ec);  // the installer can run without its log
  const auto args = installer_arguments(root, logs / fmt::format("install-{}.log", app_id), true);
  fs::permissions(installer, fs::perms::owner_all, fs::perm_options::replace, ec);

  auto reply = InstallerReply::create();
  start_thread("installer", [reply, installer, args] { installer_worker(reply, installer, args); });
  const auto ended = reply->wait_for(wait);
  if (!ended) return std::nullopt;  // still running: it has started
  if (!*ended) return ended->error();
  // An installer that gives up at once with an error has installed
  // nothing; closing the window would leave the user with no program.
  if (**ended != 0) return fmt::format("the installer ended with code {}", **ended);
  return std::nullopt;
}

}  // namespace qv::ui
