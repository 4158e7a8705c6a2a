// When each house was last posted, and the gate that keeps a house from
// being announced twice within the repost window.
//
// A Mercenary Exchange house stays on the map for a while and every cycle of
// the auto search finds it again; the history remembers the Unix time of its
// last post under the key "k:x:y" and is kept in logs/publicadas.json, written
// on every change. A file that cannot be read as one JSON object loads as an
// empty history and is copied aside before the first write replaces it.
//
// Threads: every operation takes the history's one mutex and writes the file
// while holding it, so any number of posters may share one PostHistory.
// post_gate() holds it only while it reads the wait; callers that need the
// decision and the record to be one step hold their own lock around both.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "qv/base/clock.hpp"

namespace qv::muster {

// Where the application keeps its history, relative to the module folder.
inline constexpr const char* kPostHistoryFile = "logs/publicadas.json";

// "{k}:{x}:{y}", the key of one house in the history.
std::string house_key(std::int64_t k, std::int64_t x, std::int64_t y);

class PostHistory {
 public:
  // How long a posted house is held back, in seconds (15 minutes).
  static constexpr double kRepostWindowS = 900.0;

  // An empty history kept in `path`; nothing is read or written yet.
  PostHistory(std::filesystem::path path, Clock& clock);

  // Reads `path`. A missing file gives an empty history; a file that is not
  // one JSON object (a byte-order mark, other text around it, an array, bad
  // bytes) gives an empty history too and is kept aside as a damaged copy
  // before the first save writes over it.
  static std::shared_ptr<PostHistory> load(std::filesystem::path path, Clock& clock = system_clock());

  // Seconds still to wait before the house may be posted again; 0 when it
  // was never posted, its entry is not a number, or the window has passed.
  // `now` is Unix seconds; the clock's time when none.
  double remaining_wait(std::int64_t k, std::int64_t x, std::int64_t y,
                        std::optional<double> now = std::nullopt) const;

  // Stores `now` (the clock's time when none) as the house's last post and
  // saves. An existing entry keeps its place in the file.
  void record(std::int64_t k, std::int64_t x, std::int64_t y, std::optional<double> now = std::nullopt);

  // Removes the house's entry and saves; nothing is written when there was
  // none. The last entry of the file takes the removed one's place.
  void forget(std::int64_t k, std::int64_t x, std::int64_t y);

  // Removes every entry and saves (an empty history is written as {}).
  void clear();

  // A copy of the entries in their order, for display and tests.
  nlohmann::ordered_json entries() const;

  const std::filesystem::path& path() const { return path_; }
  double repost_window_s() const { return kRepostWindowS; }

 private:
  // Writes the file. Requires: mutex_ held. Failures are ignored: the
  // in-memory history stays as changed and the next change tries again.
  void save_locked();

  // Constant after construction.
  const std::filesystem::path path_;
  Clock& clock_;

  // Guarded by mutex_.
  mutable std::mutex mutex_;
  nlohmann::ordered_json entries_ = nlohmann::ordered_json::object();
  bool keep_damaged_ = false;  // The file on disk is damaged and not yet copied aside.
};

// The same as PostHistory::load, by the name the application's start-up uses.
std::shared_ptr<PostHistory> load_post_history(std::filesystem::path path, Clock& clock = system_clock());

// The verdict of the post gate for one house.
struct PostGate {
  std::string text;            // The verdict line shown in the log.
  std::uint64_t marches = 0;   // Marches heading to the house, as passed in.
  bool allowed = false;        // The house may be posted.
};

// Decides whether a house may be posted: more marches than `max_marches`
// refuse it (every house when the limit is below 0), then a post within the
// repost window; otherwise it is allowed. `now` as in remaining_wait().
PostGate post_gate(std::int64_t k, std::int64_t x, std::int64_t y, std::uint64_t marches,
                   std::int64_t max_marches, const PostHistory& history,
                   std::optional<double> now = std::nullopt);

}  // namespace qv::muster
