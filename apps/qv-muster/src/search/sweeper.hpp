// The sweep of one realm: its whole map, batch by batch, through one game
// window, keeping the Mercenary Exchange houses and the marches heading to
// them.
//
// A realm map is 2500 chunks (ids 0 to 2499). sweep_realm() asks the game for
// them with map requests (route 312) through the window's GameTransport, a
// batch of ids per request, and keeps every house it has not seen before in
// this sweep. It splits batches that get error answers, gives up after three
// silent requests in a row or on a page problem, waits while the window is
// busy, and stops on the control's cancel flag or on the run's stop flag.
// Once a request went unanswered, no new request goes out while another is
// in flight, until an answer comes: with three or more in flight a frozen
// page ends the sweep after one request time-out. A request whose transport
// or answer throws fails its batch with the exception's text.
//
// Threads: a SweepControl is shared by the window's owner and the sweeping
// thread; cancel() may be called from any thread. sweep_realm() blocks its
// caller; with more than one request in flight it runs that many request
// threads, and the house sink and progress callback are then called from any
// of them (never under a lock of the sweep).
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qv/base/clock.hpp"
#include "qv/codec/map_chunk.hpp"

namespace qv::game {
class GameTransport;
}

namespace qv::muster {

// One march heading to a found house.
struct MarchRecord {
  std::optional<std::int64_t> units{};  // The march's unit count, when the game gives one.
  std::optional<std::string> player{};  // Name of the player who sent it, when given.
  std::int64_t arrival = 0;            // Arrival time as the game gives it (Unix seconds).

  bool operator==(const MarchRecord&) const = default;
};

// One Mercenary Exchange house found in a realm, identified by (k, x, y).
struct HouseRecord {
  std::vector<MarchRecord> marches{};  // Marches heading to it, from the same map answer.
  std::int64_t k = 0;                // Realm number of its coordinates.
  std::int64_t x = 0;
  std::int64_t y = 0;

  bool operator==(const HouseRecord&) const = default;
};

// A snapshot of one realm sweep; the last one is also sweep_realm()'s result.
struct SweepProgress {
  std::vector<HouseRecord> houses{};   // Every house found so far, in the order found.
  std::vector<std::string> messages{};  // Failure lines of this sweep, in order.
  std::uint64_t objects = 0;          // Map objects examined.
  std::uint64_t answered = 0;         // Chunk ids whose request was answered without error.
  std::uint64_t failed = 0;           // Chunk ids given up (no answer, small error batches,
                                      // still queued at a give-up).
  std::uint64_t requests = 0;         // Map requests sent.
  std::uint64_t answer_bytes = 0;     // Bytes of the answers received without error.
  std::uint64_t total = 0;            // Chunk ids of the sweep (2500).
  double elapsed_s = 0.0;             // Seconds since the sweep started.
  bool finished = false;              // True only in the result of sweep_realm().
  bool cancelled = false;             // Stopped on the cancel or stop flag.
  bool gave_up = false;               // Gave up on silence or a page problem.

  // True when this sweep tells nothing about the realm: it gave up, or it
  // ended without a single answered chunk. A cancelled sweep is not failed;
  // callers test `cancelled` first. Such a sweep must never be reported as a
  // realm without houses.
  bool is_failed_sweep() const { return gave_up || (answered == 0 && !cancelled); }
};

// Called with each new house of a sweep, as soon as its answer is read.
using HouseSink = std::function<void(const HouseRecord&)>;
// Called with a snapshot after every request and once with the result.
using SweepProgressCallback = std::function<void(const SweepProgress&)>;
// The run's stop flag (auto search or manual search), shared with the sweep.
using StopFlag = std::shared_ptr<const std::atomic<bool>>;

// Fixed waits of a sweep; tests shorten them.
struct SweepTimings {
  Millis busy_poll{500};       // Sleep while the window is busy, between checks.
  Millis request_timeout{20'000};  // Time-out of one map request.
};

// Chunk ids of a realm map.
inline constexpr std::uint64_t kRealmChunks = 2500;
// The map-chunk route of the game.
inline constexpr int kMapRoute = 312;
// Most requests one sweep keeps in flight at once.
inline constexpr std::uint64_t kMaxParallelRequests = 8;

struct SweepRequest;

// One window's sweep handle: its transport, its progress callback and its
// cancel flag. Owned by the window (shared by reference count).
class SweepControl {
 public:
  // `clock` must outlive the control.
  explicit SweepControl(std::shared_ptr<game::GameTransport> transport,
                        SweepProgressCallback progress = {}, Clock& clock = system_clock(),
                        SweepTimings timings = {});

  SweepControl(const SweepControl&) = delete;
  SweepControl& operator=(const SweepControl&) = delete;

  // The sweep in progress stops before its next request; a request already
  // sent is awaited. Cleared when the next sweep starts.
  void cancel() { cancel_.store(true); }
  bool cancel_requested() const { return cancel_.load(); }

  game::GameTransport& transport() const { return *transport_; }
  const SweepProgressCallback& progress() const { return progress_; }
  Clock& clock() const { return clock_; }
  const SweepTimings& timings() const { return timings_; }

 private:
  friend SweepProgress sweep_realm(SweepControl& control, const SweepRequest& request);

  // Constant after construction.
  const std::shared_ptr<game::GameTransport> transport_;
  const SweepProgressCallback progress_;
  Clock& clock_;
  const SweepTimings timings_;

  // Any thread.
  std::atomic<bool> cancel_{false};
};

// What to sweep and how fast.
struct SweepRequest {
  std::uint64_t batch = 1;              // Chunk ids per request; 0 counts as 1.
  Millis pause{0};                      // Pause after an answer while batches remain.
  std::optional<std::string> endpoint{};  // The realm's endpoint address; none lets the
                                        // transport use its own.
  HouseSink house_sink{};               // Optional; told of each new house at once.
  std::uint64_t parallel = 1;           // Requests in flight, clamped to 1..8.
  StopFlag stop{};                      // Optional run stop flag; read, never cleared.
};

// Sweeps one realm (see the top of this file) and returns the final
// snapshot, with `finished` set. Clears the control's cancel flag on entry;
// a stop flag already set when it starts ends the sweep before its first
// request, as cancelled.
SweepProgress sweep_realm(SweepControl& control, const SweepRequest& request);

// The MarchRecord of every march of `marches` (one map answer) that heads
// to the house at (k, x, y), in list order. Numbers outside the signed
// 64-bit range read as 0; the player's name is rendered with value_text.
std::vector<MarchRecord> marches_to_house(std::span<const codec::MarchView> marches, codec::Int k,
                                          codec::Int x, codec::Int y);

// The chunk ids 0 to 2499, in order.
std::vector<std::uint64_t> chunk_id_range();

// `ids` cut into consecutive batches of `size` (0 counts as 1), the last one
// shorter when the size does not divide the count.
std::vector<std::vector<std::uint64_t>> chunk_batches(const std::vector<std::uint64_t>& ids,
                                                      std::uint64_t size);

}  // namespace qv::muster
