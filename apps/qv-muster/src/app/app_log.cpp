#include "app/app_log.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <ctime>

#include "qv/platform/files.hpp"

namespace qv::muster {
namespace {

std::tm local_time(std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

}  // namespace

std::string time_of_day(std::chrono::system_clock::time_point at) { return fmt::format("{:%H:%M:%S}", local_time(at)); }

AppLog::AppLog(std::filesystem::path file, Clock& clock) : file_(std::move(file)), clock_(clock) {}

void AppLog::log(std::string_view message) {
  // Appending creates the file (readable by this user only: the log tells
  // what the accounts did) but never its folder; every error is ignored.
  (void)platform::append_file(file_, fmt::format("[{:%Y-%m-%d %H:%M:%S}] {}\n", local_time(clock_.wall_now()), message),
                              0600);
  lines_.push_back(fmt::format("[{:%H:%M:%S}] {}", local_time(clock_.wall_now()), message));
  while (lines_.size() > kMaxLines) lines_.pop_front();
}

}  // namespace qv::muster
