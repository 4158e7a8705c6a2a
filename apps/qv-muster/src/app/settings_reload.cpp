#include "app/settings_reload.hpp"

#include <fmt/format.h>

namespace qv::muster {

SettingsStamps settings_file_stamps(const config::ConfigPaths& paths) {
  return {file_stamp(paths.accounts_file), file_stamp(paths.settings_file)};
}

bool same_window_account(const config::Account& current, const config::Account& wanted) {
  // path equality compares element by element, so "a//b" and "a/b" match.
  return current.cdp_port == wanted.cdp_port &&
         config::account_profile_dir(current) == config::account_profile_dir(wanted) &&
         config::account_label(current) == config::account_label(wanted) && current.login == wanted.login &&
         current.password == wanted.password;
}

std::string settings_applied_line(std::size_t windows, const std::vector<std::string>& added,
                                  const std::vector<std::string>& disconnected,
                                  const std::vector<std::string>& posting) {
  std::string line = fmt::format("Settings applied: {} account(s)", windows);
  if (!added.empty()) line += fmt::format(", new: {}", fmt::join(added, ", "));
  if (!disconnected.empty()) line += fmt::format(", disconnected: {}", fmt::join(disconnected, ", "));
  line += fmt::format(" | posts to chat: {}", posting.empty() ? std::string("—") : fmt::format("{}", fmt::join(posting, ", ")));
  return line;
}

}  // namespace qv::muster
