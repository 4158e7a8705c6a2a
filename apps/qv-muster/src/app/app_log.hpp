// The application log: every line goes to logs/mustergate.log and to the
// in-memory list that the log view shows.
//
// File lines are "[%Y-%m-%d %H:%M:%S] <message>\n", memory lines
// "[%H:%M:%S] <message>", local time. The file is opened and closed per
// line; a missing "logs" folder or any file error only skips the file. The
// list keeps the latest kMaxLines lines, oldest first. One message is one
// line: much of what is logged comes from the game page (its bridge
// messages, its errors), and a page must not write lines that look like
// the program's own, so control characters are escaped (one_line()).
// GUI thread only; workers send UiEvent::Log.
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

// `message` with every control character escaped: "\n", "\r", "\t", other
// C0 characters and DEL as "\xNN", the C1 characters and the line and
// paragraph separators U+2028 and U+2029 as "\uNNNN". Everything else,
// backslashes and bytes that are no UTF-8 included, is kept.
std::string one_line(std::string_view message);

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
