#include "search/search_context.hpp"

#include <algorithm>
#include <cmath>

namespace qv::muster {

SearchContext::SearchContext(WindowList windows, std::shared_ptr<RealmDirectory> directory,
                             std::shared_ptr<PostHistory> history, SweepEventSink events,
                             std::shared_ptr<const std::atomic<bool>> chat_switch, Clock& clock,
                             SearchTimings timings)
    : windows_(std::move(windows)),
      directory_(std::move(directory)),
      history_(std::move(history)),
      events_(std::move(events)),
      chat_switch_(std::move(chat_switch)),
      clock_(clock),
      timings_(timings) {}

std::shared_ptr<SearchContext> SearchContext::create(WindowList windows,
                                                     std::shared_ptr<RealmDirectory> directory,
                                                     std::shared_ptr<SearchWindow> posting_window,
                                                     std::shared_ptr<PostHistory> history,
                                                     SweepEventSink events,
                                                     std::shared_ptr<const std::atomic<bool>> chat_switch,
                                                     Clock& clock, SearchTimings timings) {
  std::shared_ptr<SearchContext> context(new SearchContext(std::move(windows), std::move(directory),
                                                           std::move(history), std::move(events),
                                                           std::move(chat_switch), clock, timings));
  if (posting_window) context->posting_windows_.push_back(std::move(posting_window));
  return context;
}

void SearchContext::add_screen_poster(std::shared_ptr<ScreenPoster> poster) {
  if (poster) screen_posters_.push_back(std::move(poster));
}

void SearchContext::set_external_sender(std::shared_ptr<ExternalSender> sender) {
  external_sender_ = std::move(sender);
}

void SearchContext::set_posting_windows(WindowList windows) {
  std::erase(windows, nullptr);
  posting_windows_ = std::move(windows);
}

bool SearchContext::begin_run() {
  bool expected = false;
  if (!running_.compare_exchange_strong(expected, true)) return false;
  stop_flag_->store(false);
  return true;
}

void SearchContext::stop() {
  stop_flag_->store(true);
  for (const auto& window : windows_) window->request_stop();
}

void SearchContext::send(SweepEvent event) const {
  if (events_) events_(std::move(event));
}

bool SearchContext::chat_switch_on() const { return chat_switch_ && chat_switch_->load(); }

bool SearchContext::reopen_window(SearchWindow& window) {
  constexpr std::uint32_t kAttempts = 2;
  const std::string label = window.label();
  window.set_busy(true);
  bool usable = false;
  for (std::uint32_t attempt = 1; attempt <= kAttempts && !stop_requested(); ++attempt) {
    if (attempt > 1 && clock_.sleep_unless(timings_.reconnect_pause, *stop_flag_)) break;
    send(SweepEvent::Reopening{.window = label, .attempt = attempt, .attempts = kAttempts});
    if (window.reload(stop_flag_)) {
      send(SweepEvent::Reconnected{.window = label});
      usable = true;
      break;
    }
    if (attempt == kAttempts) clock_.sleep_unless(timings_.reconnect_pause, *stop_flag_);
  }
  window.set_busy(false);
  return usable;
}

bool SearchContext::wait_or_stop(double seconds) {
  const Clock::TimePoint start = clock_.now();
  while (!stop_requested()) {
    const double passed = std::chrono::duration<double>(clock_.now() - start).count();
    const double left = seconds - passed;
    if (!(left > 0.0)) return true;
    send(SweepEvent::WaitingToRestart{.seconds_left = left});
    // The step is bounded in floating point first, so that a wait of any
    // length (even infinite) steps a whole wait_step; the rest is rounded up
    // to a millisecond so that a tiny rest still moves time on.
    const double step_ms =
        std::min(std::ceil(left * 1000.0), static_cast<double>(timings_.wait_step.count()));
    clock_.sleep_unless(Millis(std::max<Millis::rep>(1, static_cast<Millis::rep>(step_ms))), *stop_flag_);
  }
  return false;
}

void SearchContext::hand_off_house(const HouseRecord& house, FoundHouses& found,
                                   const std::string& window, SharedSummary& summary) {
  if (!found.insert(house)) return;
  summary.add(&SearchSummary::houses);
  {
    std::lock_guard lock(pending_.mutex);
    PendingPost post;
    post.house = house;
    post.window = window;
    post.found_at = clock_.unix_seconds();
    pending_.items.push_back(std::move(post));
  }
  pending_.wakeup.notify_all();
}

}  // namespace qv::muster
