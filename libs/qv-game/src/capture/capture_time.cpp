#include "capture/capture_time.hpp"

#include <chrono>
#include <ctime>

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace qv::game::detail {

namespace {

// "+01:00": how far `local` (the local time of instant `seconds`) is east
// of UTC, from the two times themselves. strftime's %z would do, but the
// Windows C runtime writes the zone's name there.
std::string utc_offset(const std::tm& local, std::time_t seconds) {
  using namespace std::chrono;
  const sys_days date{year_month_day{year{local.tm_year + 1900}, month{static_cast<unsigned>(local.tm_mon + 1)},
                                     day{static_cast<unsigned>(local.tm_mday)}}};
  const auto as_utc =
      date.time_since_epoch() + hours{local.tm_hour} + minutes{local.tm_min} + std::chrono::seconds{local.tm_sec};
  const long long east = duration_cast<std::chrono::seconds>(as_utc).count() - static_cast<long long>(seconds);
  const long long minutes_east = (east < 0 ? -east : east) / 60;
  return fmt::format("{}{:02}:{:02}", east < 0 ? '-' : '+', minutes_east / 60, minutes_east % 60);
}

}  // namespace

double unix_seconds(std::chrono::system_clock::time_point at) {
  const auto since = std::chrono::duration<double>(at.time_since_epoch()).count();
  return since > 0 ? since : 0.0;
}

std::string local_rfc3339(std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  const std::tm local = fmt::localtime(seconds);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count() % 1000000;
  if (micros < 0) micros += 1000000;
  return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:06}{}", local, micros, utc_offset(local, seconds));
}

std::string local_file_stamp(std::chrono::system_clock::time_point at) {
  return fmt::format("{:%Y%m%d_%H%M%S}", fmt::localtime(std::chrono::system_clock::to_time_t(at)));
}

}  // namespace qv::game::detail
