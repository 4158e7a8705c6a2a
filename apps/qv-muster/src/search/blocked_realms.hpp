// The realms the user never wants swept, kept in config/reinos_bloqueados.json.
//
// The file is one object {"reinos": [realm, ...]} with the realms ascending,
// written with two-space indentation. It is read once at start-up and
// rewritten whenever the user's list really changes; a missing or unreadable
// file reads as an empty list, and a damaged one is copied aside before the
// first write over it so that nothing the user typed is lost.
//
// Threads: one BlockedRealms is shared by the GUI (the writer) and every
// search thread (readers); all members take its one mutex.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::muster {

// The file's path relative to the module folder (the working directory).
inline constexpr const char* kBlockedRealmsFile = "config/reinos_bloqueados.json";

class BlockedRealms {
 public:
  // A list over `path` holding `realms`. `damaged` says the file at `path`
  // exists but could not be read as a list: it is copied aside before the
  // first write.
  explicit BlockedRealms(std::filesystem::path path, std::set<std::int64_t> realms = {},
                         bool damaged = false);

  BlockedRealms(const BlockedRealms&) = delete;
  BlockedRealms& operator=(const BlockedRealms&) = delete;

  // Makes `realms` (any order, repeats allowed) the blocked set. True when
  // the set changed; the file is then rewritten, and a failed write is
  // ignored (the set in memory stays replaced). False, with nothing
  // written, when the list gives the set already held.
  bool replace(std::vector<std::int64_t> realms);

  // The blocked realms, ascending.
  std::vector<std::int64_t> sorted() const;

  bool contains(std::int64_t realm) const;

  const std::filesystem::path& path() const { return path_; }

 private:
  // Constant after construction.
  const std::filesystem::path path_;

  // Guarded by mutex_.
  mutable std::mutex mutex_;
  std::set<std::int64_t> realms_;
  bool damaged_ = false;  // The file on disk still holds what we could not read.
};

// Reads the list at `path`. Never fails: a missing, unreadable or invalid
// file gives an empty list. Never writes the file.
std::shared_ptr<BlockedRealms> load_blocked_realms(const std::filesystem::path& path);

// The realm number of one list entry: a JSON integer that fits in a signed
// 64-bit number, or a text that is such a decimal integer (optional sign,
// white space around it allowed). Anything else gives none.
std::optional<std::int64_t> json_realm_number(const nlohmann::ordered_json& value);

}  // namespace qv::muster
