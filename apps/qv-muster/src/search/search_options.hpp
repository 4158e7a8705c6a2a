// The options of one auto search, fixed when it starts.
//
// The application window builds them from the object "busca_automatica" of
// the settings (waits typed in minutes arrive here in seconds) and the run
// takes a copy that never changes. A plain value: any thread may read a copy.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qv/base/clock.hpp"

namespace qv::muster {

struct SearchOptions {
  // Names of the game chats to post in (key "chats"); empty: no target chat.
  std::vector<std::string> chats;
  // Fixed realms in the order typed (key "fixos"); repeats are dropped by the run.
  std::vector<std::int64_t> fixed;
  // Pause after a map request (the speed preset of "velocidade").
  Millis pause{400};
  // The base realm whose neighbours are swept (key "base").
  std::int64_t base = 0;
  // How many neighbour realms to sweep (key "reinos").
  std::int64_t count = 0;
  // Chunk ids per map request (the speed preset); 0 counts as 1.
  std::uint64_t batch = 25;
  // The most marches toward a house that may still be posted (key "marchas").
  std::int64_t max_marches = 0;
  // Wait before a restart, seconds ("espera" in minutes times 60).
  double wait_s = 0.0;
  // Repeat interval of the fixed realms, seconds ("espera_fixos" times 60);
  // 0 sweeps them once per cycle.
  double wait_fixed_s = 0.0;
  // Map requests in flight per window (key "paralelo"); 0 and 1 mean one.
  std::uint64_t parallel = 1;
  // Cycles in a series (key "ciclos"); 0 runs nonstop. After a series the run
  // waits wait_s and starts a new one.
  std::uint32_t cycles = 0;
  // True: found houses are posted; false: they are only listed.
  bool publish = true;
};

}  // namespace qv::muster
