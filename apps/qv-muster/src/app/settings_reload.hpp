// The live reload of the shared accounts and settings files.
//
// Once a second the frame compares the two files' stamps with those of the
// last load. A change while work runs (a search, a connection, a realm scan
// of the options window) is announced once and applied in the first check
// after the work has ended; otherwise the settings and accounts are read
// again and the game windows rebuilt, keeping the windows of unchanged
// accounts. This file holds the decision and the pure pieces of the
// reload; the reload itself runs in the application state. GUI thread only.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qv/base/clock.hpp"
#include "qv/config/accounts.hpp"
#include "qv/config/file_stamp.hpp"
#include "qv/config/paths.hpp"

namespace qv::muster {

using config::FileStamp;
using config::file_stamp;

struct SettingsStamps {
  FileStamp accounts;
  FileStamp settings;

  bool operator==(const SettingsStamps&) const = default;
};

// The stamps of the shared accounts and settings files now; never fails.
SettingsStamps settings_file_stamps(const config::ConfigPaths& paths);

// The once-a-second comparison and its deferral.
class SettingsWatch {
 public:
  enum class Step {
    None,      // too early, or nothing changed
    Announce,  // changed while work runs: log the announcement (once)
    Wait,      // changed while work runs, already announced
    Reload,    // reload now, then call loaded()
  };

  SettingsWatch(SettingsStamps stamps, Clock::TimePoint now) : stamps_(stamps), last_check_(now) {}

  // The check of one frame. `current` is asked only once a whole second has
  // passed since the last check; `busy` tells that work runs.
  template <class CurrentStamps>
  Step check(Clock::TimePoint now, CurrentStamps&& current, bool busy) {
    if (now - last_check_ < std::chrono::seconds(1)) return Step::None;
    last_check_ = now;
    if (current() == stamps_) return Step::None;
    if (busy) {
      if (announced_) return Step::Wait;
      announced_ = true;
      return Step::Announce;
    }
    announced_ = false;
    return Step::Reload;
  }

  // The reload read the files as they were at `stamps` (taken before they
  // were read, so that a save landing meanwhile is seen at the next check).
  void loaded(SettingsStamps stamps) { stamps_ = stamps; }
  const SettingsStamps& stamps() const { return stamps_; }

 private:
  SettingsStamps stamps_;
  Clock::TimePoint last_check_;
  bool announced_ = false;
};

inline constexpr const char* kSettingsChangedNotice =
    "Settings changed: the accounts are updated as soon as the current search or connection ends.";

// A window built for `current` may stay for `wanted`: same DevTools port,
// profile folder (compared component by component), label, login and
// password.
bool same_window_account(const config::Account& current, const config::Account& wanted);

// "Settings applied: {n} account(s)[, new: …][, disconnected: …] | posts to chat: {…|—}".
std::string settings_applied_line(std::size_t windows, const std::vector<std::string>& added,
                                  const std::vector<std::string>& disconnected,
                                  const std::vector<std::string>& posting);

}  // namespace qv::muster
