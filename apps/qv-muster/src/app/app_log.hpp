// The application log: every line goes to logs/mustergate.log and to the
// in-memory list that the log view shows.
//
// File lines are "[%Y-%m-%d %H:%M:%S] <message>\n", memory lines
// "[%H:%M:%S] <message>", local time. The file is opened and closed per
// line; a missing "logs" folder or any file error only skips the file. The
// list keeps the latest kMaxLines lines, oldest first. The message is not
// changed: a line break stays inside the one entry. GUI thread only; workers
// send UiEvent::Log.
#pragma once
#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>

#include "qv/base/clock.hpp"

namespace qv::muster {

// The local time of `at` as "%H:%M:%S", as the log's own lines write it.
std::string time_of_day(std::chrono::system_clock::time_point at);

class AppLog {
 public:
  static constexpr std::size_t kMaxLines = 2000;

  // The log file relative to the module folder, the working directory.
  static inline const std::filesystem::path kDefaultFile = std::filesystem::path("logs") / "mustergate.log";

  explicit AppLog(std::filesystem::path file = kDefaultFile, Clock& clock = system_clock());

  // Appends `message` to the file (when it can) and to the list.
  void log(std::string_view message);

  const std::deque<std::string>& lines() const { return lines_; }

 private:
  // Constant after construction.
  const std::filesystem::path file_;
  Clock& clock_;

  std::deque<std::string> lines_;
};

}  // namespace qv::muster
