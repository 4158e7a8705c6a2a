// Time stamps of the capture log. Pure functions.
#pragma once
#include <chrono>
#include <string>

namespace qv::game::detail {

// Seconds since 1970 with the fraction; 0 for an earlier time.
double unix_seconds(std::chrono::system_clock::time_point at);

// The local date and time in RFC 3339 form with the UTC offset:
// "2026-12-21T23:05:01.250000+01:00".
std::string local_rfc3339(std::chrono::system_clock::time_point at);

// The local time as "%Y%m%d_%H%M%S", for file names.
std::string local_file_stamp(std::chrono::system_clock::time_point at);

}  // namespace qv::game::detail
