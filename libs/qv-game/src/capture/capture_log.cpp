#include "qv/game/capture_log.hpp"

#include <cerrno>
#include <cstring>
#include <functional>
#include <system_error>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "capture/capture_base64.hpp"
#include "capture/capture_time.hpp"
#include "qv/codec/records.hpp"
#include "qv/platform/files.hpp"

namespace qv::game {
namespace {

using ordered_json = nlohmann::ordered_json;

constexpr codec::Int kRoute311 = 311;
constexpr codec::Int kRoute318 = 318;

std::uint64_t fnv1a(codec::ByteView bytes) {
  std::uint64_t hash = 1469598103934665603ull;
  for (std::uint8_t b : bytes) {
    hash ^= b;
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

std::size_t CaptureLog::RepeatKeyHash::operator()(const RepeatKey& key) const {
  return std::hash<std::string>()(key.url) ^ (key.hash * 31u) ^ key.length;
}

CaptureLog::CaptureLog(RealmHostMatcher matcher, Clock& clock) : matcher_(std::move(matcher)), clock_(clock) {
  std::lock_guard lock(mutex_);
  reset_locked();
}

CaptureLog::~CaptureLog() = default;

void CaptureLog::reset_locked() {
  if (file_.is_open()) file_.close();
  file_ = std::ofstream();
  path_.reset();
  endpoint_url_.clear();
  last_response_.reset();
  recent_requests_.clear();
  request_frames_.clear();
  request_urls_.clear();
  // MARKER is never written; it is listed so that every log's counts have
  // the same keys.
  counts_ = {{"BRIDGE", 0}, {"MARKER", 0}, {"REQ", 0}, {"RESP", 0}};
}

Result<void> CaptureLog::begin(const std::optional<std::filesystem::path>& file, const nlohmann::json& tab_url,
                               const std::string& name) {
  std::lock_guard lock(mutex_);
  reset_locked();
  if (file) {
    // Created empty with owner-only rights before it is opened for
    // appending, so the session data in it is never readable by others.
    platform::WriteOptions options;
    options.mode = 0600;
    options.create_dirs = true;
    if (auto made = platform::write_file_atomic(*file, "", options); !made) return fail(made.error());
    file_.open(*file, std::ios::binary | std::ios::app);
    if (!file_) {
      const int error = errno;
      file_ = std::ofstream();
      return fail(platform::errno_text(file->string(), error));
    }
    path_ = *file;
  }
  const auto wall = clock_.wall_now();
  ordered_json record;
  record["record_type"] = "SESSION_START";
  record["ts"] = detail::unix_seconds(wall);
  record["iso"] = detail::local_rfc3339(wall);
  record["tab_url"] = tab_url;
  record["name"] = name;
  write_line_locked(record);
  return {};
}

std::optional<std::filesystem::path> CaptureLog::end() {
  std::lock_guard lock(mutex_);
  if (file_.is_open()) {
    ordered_json record;
    record["record_type"] = "SESSION_END";
    record["ts"] = detail::unix_seconds(clock_.wall_now());
    ordered_json counts = ordered_json::object();
    for (const auto& [kind, count] : counts_) counts[kind] = count;  // std::map: ascending byte order
    record["counts"] = std::move(counts);
    write_line_locked(record);
    file_.close();
  }
  return path_;
}

void CaptureLog::write_line_locked(const ordered_json& record) {
  if (!file_.is_open()) return;
  file_ << record.dump(-1, ' ', false, ordered_json::error_handler_t::replace) << '\n';
  file_.flush();
  // A line that cannot be written is lost; the session goes on.
  if (!file_) file_.clear();
}

void CaptureLog::write_record(const TrafficRecord& record, bool index, bool repeat_check) {
  std::lock_guard lock(mutex_);
  write_record_locked(record, index, repeat_check);
}

void CaptureLog::write_record_locked(const TrafficRecord& record, bool index, bool repeat_check) {
  const auto now = clock_.now();
  if (repeat_check && record.kind == "REQ") {
    std::erase_if(recent_requests_, [&](const auto& entry) { return now - entry.second > kRepeatWindow; });
    RepeatKey key{record.url, record.body.size(), fnv1a(record.body)};
    if (recent_requests_.contains(key)) return;
    recent_requests_.emplace(std::move(key), now);
  }
  ++counts_[record.kind];
  if (record.kind == "RESP") last_response_ = now;
  if (index) {
    std::erase_if(own_requests_, [&](const auto& entry) { return now - entry.second > kOwnRequestWindow; });
    const bool ours = record.kind == "REQ" && own_requests_.contains({record.body.size(), fnv1a(record.body)});
    if (!ours) {
      if (matcher_.is_game_url(record.url)) endpoint_url_ = record.url;
      if (record.kind == "REQ") index_locked(record.body, record.url);
    }
  }
  if (!file_.is_open()) return;

  ordered_json line;
  line["record_type"] = record.kind;
  line["ts"] = detail::unix_seconds(clock_.wall_now());
  line["client_ts"] = record.client_ts ? ordered_json(*record.client_ts) : ordered_json(nullptr);
  line["url"] = record.url;
  line["method"] = record.method;
  line["transport"] = record.transport;
  line["size"] = record.body.size();
  line["b64"] = record.b64 ? *record.b64 : detail::base64_encode(record.body);
  write_line_locked(line);
}

void CaptureLog::index_locked(codec::ByteView body, const std::string& url) {
  for (const auto& frame : codec::split_frames(body)) {
    if (!frame.route) continue;
    const codec::Int route = *frame.route;
    if (route == kRoute311 || route == codec::kMapChunkRoute) {
      const auto whole = body.subspan(frame.offset, frame.length);
      request_frames_[route] = codec::Bytes(whole.begin(), whole.end());
      if (!url.empty()) request_urls_[route] = url;
    } else if (route == kRoute318) {
      auto rebuilt = codec::reroute_request(body.subspan(frame.offset, frame.length));
      if (!rebuilt) continue;
      request_frames_[codec::kMapChunkRoute] = std::move(*rebuilt);
      if (!url.empty()) request_urls_[codec::kMapChunkRoute] = url;
    }
  }
}

void CaptureLog::note_own_request(codec::ByteView body) {
  std::lock_guard lock(mutex_);
  own_requests_[{body.size(), fnv1a(body)}] = clock_.now();
}

void CaptureLog::record_probe(std::string_view kind, codec::ByteView body, const std::optional<std::string>& url) {
  std::lock_guard lock(mutex_);
  TrafficRecord record;
  record.kind = std::string(kind);
  record.body = body;
  if (url && !url->empty()) {
    record.url = *url;
  } else if (auto it = request_urls_.find(codec::kMapChunkRoute); it != request_urls_.end()) {
    record.url = it->second;
  } else {
    record.url = endpoint_url_;
  }
  record.method = "POST";
  record.transport = "sonda";
  write_record_locked(record, false, false);
}

void CaptureLog::write_bridge(const std::string& method, const nlohmann::json& params, const std::string& raw) {
  std::lock_guard lock(mutex_);
  ++counts_["BRIDGE"];
  if (!file_.is_open()) return;
  ordered_json line;
  line["record_type"] = "BRIDGE";
  line["ts"] = detail::unix_seconds(clock_.wall_now());
  line["method"] = method;
  line["params"] = ordered_json(params);
  line["raw"] = raw;
  write_line_locked(line);
}

std::optional<codec::Bytes> CaptureLog::last_request(codec::Int route) const {
  std::lock_guard lock(mutex_);
  const auto it = request_frames_.find(route);
  if (it == request_frames_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> CaptureLog::request_url(codec::Int route) const {
  std::lock_guard lock(mutex_);
  const auto it = request_urls_.find(route);
  if (it == request_urls_.end()) return std::nullopt;
  return it->second;
}

void CaptureLog::forget_request(codec::Int route) {
  std::lock_guard lock(mutex_);
  request_frames_.erase(route);
}

std::optional<std::chrono::nanoseconds> CaptureLog::since_last_response() const {
  std::lock_guard lock(mutex_);
  if (!last_response_) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.now() - *last_response_);
}

std::string CaptureLog::endpoint_url() const {
  std::lock_guard lock(mutex_);
  return endpoint_url_;
}

std::map<std::string, std::uint64_t> CaptureLog::counts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

std::optional<std::filesystem::path> CaptureLog::log_path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

bool CaptureLog::recording() const {
  std::lock_guard lock(mutex_);
  return file_.is_open();
}

}  // namespace qv::game
