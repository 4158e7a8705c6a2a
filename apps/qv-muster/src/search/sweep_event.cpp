#include "search/sweep_event.hpp"

#include <array>

namespace qv::muster {

std::string_view sweep_event_name(const SweepEvent& event) {
  // In the order of SweepEvent::Kind.
  static constexpr std::array<std::string_view, std::variant_size_v<SweepEvent::Kind>> kNames = {
      "Started",     "CycleStarted", "WaitingToRestart", "Restarting",    "FixedRealmsQueued",
      "RealmStarted", "RealmFinished", "HouseVerdict",   "Posted",        "PostFailed",
      "ScreenQueued", "ChatsResolved", "WindowLost",     "Reopening",     "Reconnected",
      "WindowDropped", "Notice",       "Finished"};
  return kNames[event.kind.index()];
}

}  // namespace qv::muster
