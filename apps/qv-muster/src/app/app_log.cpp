#include "app/app_log.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <ctime>

#include "qv/platform/files.hpp"

namespace qv::muster {
namespace {

// fmt's local time is the system's thread-safe one on every system.
std::tm local_time(std::chrono::system_clock::time_point at) {
  return fmt::localtime(std::chrono::system_clock::to_time_t(at));
}

}  // namespace

std::string one_line(std::string_view message) {
  const auto byte = [message](std::size_t at) {
    return at < message.size() ? static_cast<unsigned char>(message[at]) : 0u;
  };
  std::string out;
  out.reserve(message.size());
  for (std::size_t i = 0; i < message.size(); ++i) {
    const unsigned c = byte(i);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\x{:02x}", c);
    } else if (c == 0xc2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9f) {  // U+0080..U+009F
      out += fmt::format("\\u{:04x}", byte(i + 1));
      i += 1;
    } else if (c == 0xe2 && byte(i + 1) == 0x80 && (byte(i + 2) == 0xa8 || byte(i + 2) == 0xa9)) {  // U+2028, U+2029
      out += fmt::format("\\u{:04x}", 0x2000 + byte(i + 2) - 0x80);
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string time_of_day(std::chrono::system_clock::time_point at) { return fmt::format("{:%H:%M:%S}", local_time(at)); }

AppLog::AppLog(std::filesystem::path file, Clock& clock) : file_(std::move(file)), clock_(clock) {}

void AppLog::log(std::string_view raw_message) {
  const std::string message = one_line(raw_message);
  // Appending creates the file (readable by this user only: the log tells
  // what the accounts did) but never its folder; every error is ignored.
  (void)platform::append_file(file_, fmt::format("[{:%Y-%m-%d %H:%M:%S}] {}\n", local_time(clock_.wall_now()), message),
                              0600);
  lines_.push_back(fmt::format("[{:%H:%M:%S}] {}", local_time(clock_.wall_now()), message));
  while (lines_.size() > kMaxLines) lines_.pop_front();
}

}  // namespace qv::muster
