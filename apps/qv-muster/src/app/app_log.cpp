#include "app/app_log.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <ctime>
#include <fstream>

namespace qv::muster {
namespace {

std::tm local_time(std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

}  // namespace

AppLog::AppLog(std::filesystem::path file, Clock& clock) : file_(std::move(file)), clock_(clock) {}

void AppLog::log(std::string_view message) {
  {
    // Opening for appending creates the file but never its folder.
    std::ofstream out(file_, std::ios::app | std::ios::binary);
    if (out) out << fmt::format("[{:%Y-%m-%d %H:%M:%S}] {}\n", local_time(clock_.wall_now()), message);
  }
  lines_.push_back(fmt::format("[{:%H:%M:%S}] {}", local_time(clock_.wall_now()), message));
  while (lines_.size() > kMaxLines) lines_.pop_front();
}

}  // namespace qv::muster
