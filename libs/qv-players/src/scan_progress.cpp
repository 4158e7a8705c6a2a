#include "qv/players/scan_progress.hpp"

#include <fmt/format.h>

namespace qv::players {

std::string_view phase_text(ScanPhase phase) {
  switch (phase) {
    case ScanPhase::Map: return "Map";
    case ScanPhase::Profiles: return "Profiles";
    case ScanPhase::Done: return "Done";
  }
  return "Done";
}

std::string ScanReport::progress_text(const ScanProgress& p) {
  const std::string prefix = fmt::format("K{}", p.realm);
  std::string line;
  switch (p.phase) {
    case ScanPhase::Map: line = fmt::format("{} · map {}/{}", prefix, p.map_done, p.map_total); break;
    case ScanPhase::Profiles:
      line = fmt::format("{} · {} cities · profiles {}/{}", prefix, p.city_count, p.profiles_done, p.profiles_total);
      break;
    case ScanPhase::Done: line = fmt::format("{} · done ({} players)", prefix, p.player_count); break;
  }
  if (const auto failures = p.map_failed + p.profiles_failed; failures != 0) {
    line += fmt::format(" · {} failure(s)", failures);
  }
  return fmt::format("{} · {:.0f}s", line, p.elapsed_secs);
}

}  // namespace qv::players
