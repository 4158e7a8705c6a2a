#include "search/post_history.hpp"

#include <fmt/format.h>

#include "qv/config/json_files.hpp"
#include "qv/platform/files.hpp"

namespace qv::muster {

namespace {

using nlohmann::ordered_json;

}  // namespace

std::string house_key(std::int64_t k, std::int64_t x, std::int64_t y) {
  return fmt::format("{}:{}:{}", k, x, y);
}

PostHistory::PostHistory(std::filesystem::path path, Clock& clock) : path_(std::move(path)), clock_(clock) {}

std::shared_ptr<PostHistory> PostHistory::load(std::filesystem::path path, Clock& clock) {
  auto history = std::make_shared<PostHistory>(std::move(path), clock);
  auto read = qv::config::read_json_file(history->path_);
  if (!read.value && !read.damage) return history;  // missing
  std::lock_guard lock(history->mutex_);
  if (read.value && read.value->is_object()) {
    history->entries_ = std::move(*read.value);
  } else {
    history->keep_damaged_ = true;
  }
  return history;
}

std::shared_ptr<PostHistory> load_post_history(std::filesystem::path path, Clock& clock) {
  return PostHistory::load(std::move(path), clock);
}

double PostHistory::remaining_wait(std::int64_t k, std::int64_t x, std::int64_t y,
                                   std::optional<double> now) const {
  const std::string key = house_key(k, x, y);
  const double t_now = now ? *now : clock_.unix_seconds();
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end() || !it->is_number()) return 0.0;
  const double wait = kRepostWindowS - (t_now - it->get<double>());
  return wait > 0.0 ? wait : 0.0;
}

void PostHistory::record(std::int64_t k, std::int64_t x, std::int64_t y, std::optional<double> now) {
  const std::string key = house_key(k, x, y);
  const double t = now ? *now : clock_.unix_seconds();
  std::lock_guard lock(mutex_);
  entries_[key] = t;
  save_locked();
}

void PostHistory::forget(std::int64_t k, std::int64_t x, std::int64_t y) {
  const std::string key = house_key(k, x, y);
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return;
  // The last entry moves into the removed one's place; the others keep theirs.
  ordered_json rebuilt = ordered_json::object();
  std::string last_key;
  for (auto e = entries_.begin(); e != entries_.end(); ++e) last_key = e.key();
  for (auto e = entries_.begin(); e != entries_.end(); ++e) {
    if (e.key() == last_key) continue;
    if (e.key() == key) {
      rebuilt[last_key] = entries_[last_key];
    } else {
      rebuilt[e.key()] = e.value();
    }
  }
  entries_ = std::move(rebuilt);
  save_locked();
}

void PostHistory::clear() {
  std::lock_guard lock(mutex_);
  entries_ = ordered_json::object();
  save_locked();
}

ordered_json PostHistory::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

void PostHistory::save_locked() {
  if (keep_damaged_) {
    std::error_code ec;
    if (std::filesystem::exists(path_, ec)) {
      // Never write over a damaged file before it is kept; try again at the
      // next change when the copy fails.
      if (!platform::keep_damaged_copy(path_)) return;
    }
    keep_damaged_ = false;
  }
  const std::string text = entries_.dump(2, ' ', false, ordered_json::error_handler_t::replace);
  (void)platform::write_file_atomic(path_, text);
}

PostGate post_gate(std::int64_t k, std::int64_t x, std::int64_t y, std::uint64_t marches,
                   std::int64_t max_marches, const PostHistory& history, std::optional<double> now) {
  PostGate gate;
  gate.marches = marches;
  if (max_marches < 0 || marches > static_cast<std::uint64_t>(max_marches)) {
    gate.text = fmt::format("{} marches (limit {})", marches, max_marches);
    return gate;
  }
  const double wait = history.remaining_wait(k, x, y, now);
  if (wait > 0.0) {
    gate.text = fmt::format("posted recently (wait {:.0f} min)", wait / 60.0);
    return gate;
  }
  gate.allowed = true;
  gate.text = marches != 0 ? fmt::format("{} march(es)", marches) : std::string("nobody en route");
  return gate;
}

}  // namespace qv::muster
