// Which game server hosts each realm, and how the program learns it.
//
// A realm's map requests go to "https://<host>/tarsen-realm<k>". RealmHosts
// keeps the realm-to-host map of one JSON file ({"hosts": {"5": "s3..."}},
// config/realms.json for the application), learns entries from the answers
// recorded in capture logs (scan_logs_for_realms) and from the one host that
// answers a probe (resolve_realm_url). Only hosts of the numbered server
// template are ever learned. The module also reads the realm-selection
// syntax ("1-5, 12, 3?").
//
// RealmHosts is a plain value with no lock of its own: the application
// shares one as SharedRealmHosts, behind that struct's mutex; the free
// functions say which lock they take.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/base/result.hpp"
#include "qv/game/realm_host_pattern.hpp"

namespace qv::game {

class GameTransport;

// How many numbered servers are tried as candidates (1 to this).
inline constexpr std::int64_t kNumberedHostCount = 60;

class RealmHosts {
 public:
  RealmHosts() : RealmHosts(std::filesystem::path{}) {}
  explicit RealmHosts(std::filesystem::path path,
                      std::string_view host_pattern = kDefaultRealmHostPattern);

  // The map of `path`; a missing or unreadable file, invalid JSON or a root
  // without an object "hosts" gives an empty map. Never fails.
  static RealmHosts load(const std::filesystem::path& path,
                         std::string_view host_pattern = kDefaultRealmHostPattern);

  // Replaces the map with the file's content (see load()). Members whose key
  // is not a signed 64-bit decimal or whose value is not a text are skipped;
  // of two keys naming one realm ("5", "+5") the later wins.
  void reload();

  // Writes {"hosts": {...}} with two-space indentation, realms ascending,
  // creating missing parent folders. A file that could not be read as a
  // realm-host file is first copied aside; when that copy fails, nothing is
  // written and the error says so. Fails with the system's text.
  Result<void> save();

  // Sets the realm's host from `text`: the host part of the first endpoint
  // URL in it, else the whole text as a host. True when the map changed.
  // An empty host, or one that is not of the numbered server template,
  // changes nothing.
  bool insert_url(std::int64_t realm, std::string_view text);

  // "https://<host>/tarsen-realm<realm>", or nothing when the realm has no
  // host.
  std::optional<std::string> realm_url(std::int64_t realm) const;
  std::optional<std::string> host(std::int64_t realm) const;
  // The realms that have a host, ascending.
  std::vector<std::int64_t> realms() const;

  const std::map<std::int64_t, std::string>& hosts() const { return hosts_; }
  const std::filesystem::path& path() const { return path_; }
  const RealmHostMatcher& matcher() const { return matcher_; }

 private:
  std::filesystem::path path_;
  RealmHostMatcher matcher_;
  std::map<std::int64_t, std::string> hosts_;
  bool damaged_ = false;  // the file exists but did not read as a realm-host file
};

// The application's one RealmHosts, shared by every thread.
struct SharedRealmHosts {
  std::mutex mutex;
  RealmHosts hosts;  // Guarded by mutex.
};

// "https://<host>/tarsen-realm<realm>".
std::string realm_endpoint_url(std::string_view host, std::int64_t realm);

// (realm, host) of the first endpoint URL "http(s)://<host>/tarsen-realm<k>"
// in `text`; nothing when there is none or k does not fit 64 bits.
std::optional<std::pair<std::int64_t, std::string>> parse_realm_url(std::string_view text);

// The hosts to try for a realm without one: every known host once, in realm
// order, then the numbered servers 1 to 60 not already listed.
std::vector<std::string> candidate_hosts(const RealmHosts& hosts);

// The realm's endpoint URL. A known host answers at once. Otherwise each
// candidate host is probed with a map request for chunk 0 (20 s, no log)
// without the lock held, skipping all that remain once `stop` is set; the
// first host whose answer carries the map route is recorded and saved.
// Nothing when no host answered.
std::optional<std::string> resolve_realm_url(SharedRealmHosts& shared, std::int64_t realm,
                                             const std::atomic<bool>& stop, GameTransport& transport);

// The file in a logs folder that remembers how far each capture log was
// scanned.
inline constexpr std::string_view kRealmScanFileName = "_realms_scan.json";

// Learns realm hosts from the answers ("RESP" records) of the capture logs
// ("*.jsonl") in `folder`, reading each log only from where the last scan
// stopped and only up to its last complete line. Saves the hosts file after
// a log that taught something and keeps the positions in
// "_realms_scan.json". Returns the number of realm hosts added or changed.
// Unreadable files are skipped; never fails.
std::uint64_t scan_logs_for_realms(RealmHosts& hosts, const std::filesystem::path& folder);

// The realm numbers of a selection such as "1-5, 12; 3?" in the order they
// were first named: numbers, ranges (either direction, at most 501 numbers,
// else the first alone), "?" for one digit (every filling), "*" for any
// digits (matched against `known`). 0 and repeats are left out.
std::vector<std::int64_t> parse_realm_selection(std::string_view text, const std::vector<std::int64_t>& known);

}  // namespace qv::game
