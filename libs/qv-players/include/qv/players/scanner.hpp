// The realm scan: a realm's cities and their owners' profiles, read
// through one game page by up to 16 workers.
//
// scan_realm() first asks for all 2500 map chunks of the realm (route 312,
// SpeedPreset::chunk_ids per request) and keeps one city per owner, then
// asks for the owners' profiles (route 402) and keeps those. Workers share
// one job queue and one state under one mutex; each sends one request at a
// time through the shared transport and reports the progress through the
// callback after every finished request, and once more at the end.
// Unanswered requests go back to the queue (three in a row end a worker);
// a batch that gets an error answer is halved until the bad ids sit in
// batches of at most 4, which are counted failed. A page problem ends every
// worker. The scan itself never fails: it always returns a ScanReport.
//
// A PlayerScanner is shared (std::shared_ptr) by its owner and any thread
// that may stop it. stop() may be called from any thread at any time; a
// stop is never taken back: it ends the running scan (after the requests in
// flight, whose answers are kept) and every later scan of this scanner
// before it sends anything. scan_realm() runs on the calling thread (one
// worker) or on scoped threads it joins before it returns; run one scan at
// a time per scanner. The callback may run on several workers at once.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "qv/base/clock.hpp"
#include "qv/game/game_transport.hpp"
#include "qv/game/speed_preset.hpp"
#include "qv/players/scan_progress.hpp"

namespace qv::players {

// The pace of a scan: map-chunk ids per request and each worker's pause
// after every answered request (game::speed_preset() reads a pace text).
using game::SpeedPreset;

// Receives a copy of the progress; called from any worker thread.
using ScanProgressCallback = std::function<void(const ScanProgress&)>;

inline constexpr unsigned kMaxScanWorkers = 16;
// The profile batch the scan uses when it is given fewer than 5 ids.
inline constexpr std::uint64_t kSmallProfileBatch = 4;

class PlayerScanner {
 public:
  // `worker_count` 0 counts as 1, more than 16 as 16. An empty callback
  // means no progress reports. `clock` times the pauses, the idle polls and
  // the elapsed seconds; it must outlive the scanner.
  PlayerScanner(std::shared_ptr<game::GameTransport> transport, ScanProgressCallback progress_callback,
                unsigned worker_count, Clock& clock = system_clock());

  PlayerScanner(const PlayerScanner&) = delete;
  PlayerScanner& operator=(const PlayerScanner&) = delete;

  // Scans realm `realm` at `server` (the realm's endpoint address, handed
  // to every request) and returns when every worker has ended. Profile
  // requests carry `profile_batch` ids (fewer than 5 give 4).
  ScanReport scan_realm(const std::string& server, std::int64_t realm, SpeedPreset preset,
                        std::uint64_t profile_batch);

  // Asks every worker to leave before its next batch; returns at once.
  void stop();
  bool stop_requested() const { return stop_flag_.load(); }

  // The number of workers a scan runs (1 to 16).
  unsigned workers() const { return workers_; }

 private:
  struct State;
  enum class Outcome { Completed, Stopped, Failed };

  Outcome run_workers(State& state);
  Outcome scan_worker(State& state);
  void report_progress(const ScanProgress& progress) const;

  // Constant after construction.
  const std::shared_ptr<game::GameTransport> transport_;
  const ScanProgressCallback progress_callback_;
  const unsigned workers_;
  Clock& clock_;

  std::atomic<bool> stop_flag_{false};
};

}  // namespace qv::players
