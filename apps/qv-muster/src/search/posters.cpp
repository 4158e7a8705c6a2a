// [SECTION] helpers
// [SECTION] poster loop
// [SECTION] routes and finish
// [SECTION] screen poster loop
// [SECTION] dropping what waits

#include "search/posters.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "qv/base/thread.hpp"

namespace qv::muster {

// [SECTION] helpers
namespace {

constexpr const char* kTooOldForScreen = "found more than a minute ago; too old to post";
constexpr const char* kScreenOff = "the screen chat was turned off";
constexpr const char* kPushedOut =
    "dropped from the screen queue: newer houses arrived while the screen was busy";

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

std::string join(const std::vector<std::string>& lines, std::string_view separator) {
  std::string out;
  for (const auto& line : lines) {
    if (!out.empty()) out += separator;
    out += line;
  }
  return out;
}

bool same_house(const HouseRecord& a, const HouseRecord& b) {
  return a.k == b.k && a.x == b.x && a.y == b.y;
}

double age_of(const SearchContext& context, double found_at) {
  return context.clock().unix_seconds() - found_at;
}

// Picks the newest item that `may_take` accepts; on equal times the later
// one in the list. Returns its index or none.
template <class List, class Pred>
std::optional<std::size_t> newest_takeable(const List& list, Pred may_take) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!may_take(list[i])) continue;
    if (!best || list[i].found_at >= list[*best].found_at) best = i;
  }
  return best;
}

// Moves the items older than the age limit out of `list`, keeping the order
// of the others.
template <class Item>
std::vector<Item> take_expired(const SearchContext& context, std::deque<Item>& list) {
  std::vector<Item> expired;
  std::deque<Item> kept;
  const double now = context.clock().unix_seconds();
  for (auto& item : list) {
    if (now - item.found_at > context.timings().max_post_age_s) {
      expired.push_back(std::move(item));
    } else {
      kept.push_back(std::move(item));
    }
  }
  list = std::move(kept);
  return expired;
}

void forget_unposted(SearchContext& context, const std::vector<PendingPost>& posts) {
  for (const auto& post : posts) {
    if (post.gate_passed && !post.posted_anywhere) {
      context.history().forget(post.house.k, post.house.x, post.house.y);
    }
  }
}

void forget_unposted(SearchContext& context, const std::vector<ScreenJob>& jobs) {
  for (const auto& job : jobs) {
    if (!job.posted_elsewhere) context.history().forget(job.house.k, job.house.x, job.house.y);
  }
}

// Whether another posting window could post now while this one cannot.
bool other_window_available(const SearchContext& context, const std::string& own_label) {
  for (const auto& other : context.posting_windows()) {
    if (other->label() == own_label) continue;
    if (!other->is_busy() && other->page_problem().empty()) return true;
  }
  return false;
}

bool untried_posting_window(const SearchContext& context, const PendingPost& post) {
  for (const auto& other : context.posting_windows()) {
    if (!contains(post.tried_by, other->label())) return true;
  }
  return false;
}

bool untried_screen_poster(const SearchContext& context, const ScreenJob& job) {
  for (const auto& other : context.screen_posters()) {
    if (other->is_enabled() && !contains(job.tried_by, other->name())) return true;
  }
  return false;
}

// What one wait of a worker loop brought: the items that grew too old, and
// the item it took, if any.
template <class Item>
struct Turn {
  bool ended = false;  // stopped (what waited was dropped) or no work is left
  std::vector<Item> expired;
  std::optional<typename WorkQueue<Item>::Lease> lease;
};

// Waits until the worker can take an item or some items grew too old. The
// worker takes the newest item `may_take` accepts while `available()` says
// it may work (asked under the lock). On the stop flag every waiting item is
// dropped at once, without events, and the history entries of the houses
// that went out nowhere are forgotten. Once `run` is clear the turn ends the
// loop as soon as nothing it could take is left and nothing is in flight.
template <class Item, class MayTake, class Available>
Turn<Item> next_turn(SearchContext& context, WorkQueue<Item>& queue, const std::atomic<bool>& run,
                     MayTake may_take, Available available) {
  Turn<Item> turn;
  std::unique_lock lock(queue.mutex);
  for (;;) {
    if (context.stop_requested()) {
      std::vector<Item> dropped = queue.take_all_locked();
      lock.unlock();
      forget_unposted(context, dropped);
      turn.ended = true;
      return turn;
    }
    turn.expired = take_expired(context, queue.items);
    const auto choice = newest_takeable(queue.items, may_take);
    if (choice && available()) turn.lease.emplace(queue.take_locked(*choice));
    if (turn.lease || !turn.expired.empty()) return turn;
    if (!run.load() && queue.in_flight == 0 && !choice) {
      turn.ended = true;
      return turn;
    }
    queue.wakeup.wait_for(lock, context.timings().poster_wait);
  }
}

// Passes the post through the gate under the gate lock; true when it goes on
// to be posted (and was recorded in the history).
bool pass_gate(SearchContext& context, PendingPost& post, const SearchOptions& options,
               SharedSummary& summary) {
  std::lock_guard gate_lock(context.gate_lock());
  const HouseRecord& house = post.house;
  const PostGate gate = post_gate(house.k, house.x, house.y, house.marches.size(), options.max_marches,
                                  context.history());
  bool posting = false;
  std::string text = gate.text;
  if (gate.allowed) {
    posting = options.publish && context.chat_switch_on();
    if (!posting) text = "sending to chat unchecked";
  }
  context.send(SweepEvent::HouseVerdict{
      .house = house, .window = post.window, .text = std::move(text), .posting = posting});
  if (!posting) {
    summary.add(&SearchSummary::skipped);
    return false;
  }
  context.history().record(house.k, house.x, house.y);
  post.gate_passed = true;
  return true;
}

}  // namespace

// [SECTION] poster loop

void run_poster(SearchContext& context, std::shared_ptr<SearchWindow> window,
                const std::atomic<bool>& run, const SearchOptions& options, SharedSummary& summary) {
  const std::optional<std::string> own_label =
      window ? std::optional<std::string>(window->label()) : std::nullopt;
  const auto may_take = [&](const PendingPost& post) {
    return !own_label || !contains(post.tried_by, *own_label);
  };
  // A busy or broken posting window leaves the post to another window that
  // could post now; without one it takes the post anyway.
  const auto available = [&] {
    if (!window || !run.load() || (!window->is_busy() && window->page_problem().empty())) return true;
    return !other_window_available(context, *own_label);
  };

  for (;;) {
    auto turn = next_turn(context, context.pending(), run, may_take, available);
    if (turn.ended) return;
    for (auto& post : turn.expired) {
      if (post.gate_passed) {
        finish_and_count(context, post, summary);
        continue;
      }
      context.send(SweepEvent::HouseVerdict{
          .house = post.house,
          .window = post.window,
          .text = fmt::format("found more than {:.0f} s ago; too old to post",
                              context.timings().max_post_age_s),
          .posting = false});
      summary.add(&SearchSummary::skipped);
    }
    if (!turn.lease) continue;

    // The lease keeps the post in flight until this turn ends, even when a
    // route throws, so the other posters can still end.
    PendingPost& post = turn.lease->item();
    if (!post.gate_passed && !pass_gate(context, post, options, summary)) continue;
    if (post_through_routes(context, post, window.get(), options.chats)) {
      finish_and_count(context, post, summary);
    } else if (window && !options.chats.empty() && untried_posting_window(context, post) &&
               !context.stop_requested() &&
               age_of(context, post.found_at) <= context.timings().max_post_age_s) {
      turn.lease->put_back();  // Another posting window's poster tries it.
    } else {
      finish_and_count(context, post, summary);
    }
  }
}

// [SECTION] routes and finish

bool post_through_routes(SearchContext& context, PendingPost& post, SearchWindow* window,
                         const std::vector<std::string>& chats) {
  if (!post.external_done) {
    post.external_done = true;
    ExternalSender* sender = context.external_sender();
    if (sender && sender->is_enabled()) {
      // A route that throws has failed this house; the poster goes on.
      std::vector<DestinationResult> results;
      try {
        results = sender->send_house(post.house);
      } catch (...) {
        post.errors.push_back(fmt::format("external: {}", current_exception_text()));
      }
      for (const auto& result : results) {
        if (result.ok()) {
          post.destinations.push_back(PostedEntry{.ms = result.ms, .name = result.name, .route = "external"});
          post.posted_anywhere = true;
        } else {
          post.errors.push_back(fmt::format("{}: {}", result.name, result.error));
        }
      }
    }
  }
  if (!window || chats.empty()) return false;

  const std::string label = window->label();
  const std::string prefix = context.posting_windows().size() >= 2 ? fmt::format("[{}] ", label) : "";
  post.tried_by.push_back(label);
  if (window->is_busy()) {
    post.errors.push_back(fmt::format("{}game chat: {}", prefix, "the posting window is reconnecting"));
    return false;
  }
  if (!window->page_problem().empty()) {
    post.errors.push_back(fmt::format("{}game chat: {}", prefix,
                                      "the game crashed in the posting window; waiting for it to reload"));
    return false;
  }
  const HouseRecord& house = post.house;
  PostOutcome outcome;
  try {
    outcome = window->post_house(house.k, house.x, house.y, chats, context.stop_flag());
  } catch (...) {
    post.errors.push_back(fmt::format("{}game chat: {}", prefix, current_exception_text()));
    return false;
  }
  for (const auto& [chat, error] : outcome.failed) {
    post.errors.push_back(fmt::format("{}{}: {}", prefix, chat, error));
  }
  if (!outcome.any_posted && outcome.posted.empty()) return false;
  for (auto& entry : outcome.posted) post.destinations.push_back(std::move(entry));
  post.posted_anywhere = true;
  post.chat_poster = label;
  return true;
}

bool finish_post(SearchContext& context, PendingPost& post) {
  const HouseRecord& house = post.house;
  bool queued = false;
  // After a stop the screen posters are ending; a job queued now would keep
  // the house in the history although nothing posts it.
  const bool try_screen =
      !post.chat_poster && !context.stop_requested() &&
      std::any_of(context.screen_posters().begin(), context.screen_posters().end(),
                  [](const auto& poster) { return poster->is_enabled(); });
  if (try_screen) {
    ScreenQueue& screen = context.screen_queue();
    std::vector<ScreenJob> pushed_out;
    bool already_queued = false;
    bool self_pushed_out = false;
    std::size_t waiting = 0;
    {
      std::lock_guard lock(screen.mutex);
      already_queued = std::any_of(screen.items.begin(), screen.items.end(),
                                   [&](const ScreenJob& job) { return same_house(job.house, house); });
      if (!already_queued) {
        screen.items.push_back(ScreenJob{.house = house,
                                        .tried_by = {},
                                        .errors = {},
                                        .found_at = post.found_at,
                                        .posted_elsewhere = post.posted_anywhere});
        while (screen.items.size() > context.timings().screen_queue_limit) {
          auto oldest = std::min_element(screen.items.begin(), screen.items.end(),
                                         [](const ScreenJob& a, const ScreenJob& b) {
                                           return a.found_at < b.found_at;
                                         });
          if (oldest == screen.items.end() - 1) self_pushed_out = true;
          pushed_out.push_back(std::move(*oldest));
          screen.items.erase(oldest);
        }
        waiting = screen.items.size();
      }
    }
    if (!already_queued) {
      screen.wakeup.notify_all();
      for (const auto& job : pushed_out) screen_post_failed(context, job, kPushedOut);
      if (!self_pushed_out) context.send(SweepEvent::ScreenQueued{.house = house, .waiting = waiting});
    }
    // A house already waiting for the screen goes out with that job; one
    // pushed straight out again was reported as failed just above.
    queued = !self_pushed_out;
    if (self_pushed_out && !post.posted_anywhere) return false;
  }

  const std::string text = join(post.errors, "; ");
  if (!post.posted_anywhere && !queued) {
    if (post.gate_passed) context.history().forget(house.k, house.x, house.y);
    context.send(SweepEvent::PostFailed{.house = house, .error = text});
    return false;
  }
  context.history().record(house.k, house.x, house.y);
  if (post.posted_anywhere) {
    context.send(SweepEvent::Posted{.house = house,
                                    .destinations = post.destinations,
                                    .missed = text,
                                    .window = post.chat_poster.value_or("external")});
  }
  return true;
}

void finish_and_count(SearchContext& context, PendingPost& post, SharedSummary& summary) {
  if (finish_post(context, post)) {
    summary.add(&SearchSummary::posted);
  } else {
    summary.add(&SearchSummary::failures);
  }
}

void screen_post_failed(SearchContext& context, const ScreenJob& job, const std::string& text) {
  if (!job.posted_elsewhere) context.history().forget(job.house.k, job.house.x, job.house.y);
  context.send(SweepEvent::PostFailed{.house = job.house, .error = fmt::format("screen: {}", text)});
}

// [SECTION] screen poster loop

void run_screen_poster(SearchContext& context, ScreenPoster& poster, const std::atomic<bool>& run) {
  const std::string name = poster.name();
  const auto may_take = [&](const ScreenJob& job) { return !contains(job.tried_by, name); };

  for (;;) {
    auto turn = next_turn(context, context.screen_queue(), run, may_take, [] { return true; });
    if (turn.ended) return;
    for (const auto& job : turn.expired) screen_post_failed(context, job, kTooOldForScreen);
    if (!turn.lease) continue;

    ScreenJob& job = turn.lease->item();
    std::string failure;
    if (!poster.is_enabled()) {
      failure = kScreenOff;
    } else {
      PostOutcome outcome;
      std::vector<std::string> lines;
      try {
        outcome = poster.post(job.house, context.stop_flag());
      } catch (...) {
        lines.push_back(current_exception_text());
      }
      for (const auto& [chat, error] : outcome.failed) lines.push_back(fmt::format("{}: {}", chat, error));
      failure = join(lines, "; ");
      if (outcome.any_posted || !outcome.posted.empty()) {
        context.send(SweepEvent::Posted{.house = job.house,
                                        .destinations = std::move(outcome.posted),
                                        .missed = failure,
                                        .window = name});
        continue;
      }
    }
    // Not posted: another enabled screen route may still try it while it is fresh.
    job.tried_by.push_back(name);
    job.errors.push_back(context.screen_posters().size() >= 2 ? fmt::format("[{}] {}", name, failure)
                                                              : failure);
    if (untried_screen_poster(context, job) && !context.stop_requested() &&
        age_of(context, job.found_at) <= context.timings().max_post_age_s) {
      turn.lease->put_back();
    } else {
      screen_post_failed(context, job, join(job.errors, "; "));
    }
  }
}

// [SECTION] dropping what waits

void drop_waiting_posts(SearchContext& context) {
  const auto drain = [](auto& queue) {
    std::lock_guard lock(queue.mutex);
    queue.in_flight = 0;
    return queue.take_all_locked();
  };
  const std::vector<PendingPost> posts = drain(context.pending());
  const std::vector<ScreenJob> jobs = drain(context.screen_queue());
  forget_unposted(context, posts);
  forget_unposted(context, jobs);
}

}  // namespace qv::muster
