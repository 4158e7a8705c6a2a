#include "capture/capture_time.hpp"

#include <ctime>

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace qv::game::detail {

double unix_seconds(std::chrono::system_clock::time_point at) {
  const auto since = std::chrono::duration<double>(at.time_since_epoch()).count();
  return since > 0 ? since : 0.0;
}

std::string local_rfc3339(std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  const std::tm local = fmt::localtime(seconds);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count() % 1000000;
  if (micros < 0) micros += 1000000;
  std::string offset = fmt::format("{:%z}", local);  // "+0100"
  if (offset.size() == 5) offset.insert(3, ":");
  return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:06}{}", local, micros, offset);
}

std::string local_file_stamp(std::chrono::system_clock::time_point at) {
  return fmt::format("{:%Y%m%d_%H%M%S}", fmt::localtime(std::chrono::system_clock::to_time_t(at)));
}

}  // namespace qv::game::detail
