// Which search runs, as the side panel and the settings reload see it.
//
// A run is "on" from its start until the worker's own end event arrives,
// and each run is known by a number of its own: the end event of a run
// that was stopped can never end the run started after it, and the buttons
// read "Stop" for as long as the workers of a run may still sweep. The
// manual run also carries its own stop flag, made new for each run, so a
// stop given to one run never reaches the workers of another.
//
// GUI thread only; the stop flag is shared with the run's workers.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace qv::muster {

class SearchRuns {
 public:
  // The manual run's stop flag, shared with its workers and sweeps.
  using RunStop = std::shared_ptr<std::atomic<bool>>;

  struct ManualRun {
    std::uint64_t id = 0;
    RunStop stop;
  };

  // Marks a new manual run with a clear stop flag of its own. Only when no
  // search runs.
  ManualRun start_manual();
  // Sets the manual run's stop flag; true when it was clear (a second stop
  // of the same run is false). The run stays on until its end event.
  bool stop_manual();
  // The end event of manual run `id`: ends it when it is the current one.
  void manual_finished(std::uint64_t id);
  bool manual_on() const { return manual_.has_value(); }

  // Marks a new auto run (after its context's begin_run()) and gives its number.
  std::uint64_t start_auto();
  // The end event of auto run `id`: ends it when it is the current one.
  void auto_ended(std::uint64_t id);
  bool auto_on() const { return auto_.has_value(); }

  // Either search runs.
  bool any_on() const { return manual_on() || auto_on(); }

 private:
  std::uint64_t last_id_ = 0;
  std::optional<ManualRun> manual_;
  std::optional<std::uint64_t> auto_;
};

}  // namespace qv::muster
