#include "app/auto_search_task.hpp"

#include <exception>

#include "qv/game/keep_awake.hpp"

namespace qv::muster {
namespace {

// Releases the keep-awake counter and reports the end on every way out.
class RunEnd {
 public:
  explicit RunEnd(const AutoSearchJob& job) : job_(job) { game::keep_awake_acquire(); }
  ~RunEnd() {
    game::keep_awake_release();
    send_ui_event(job_.sink, UiEvent::AutoSearchEnded{job_.run});
  }
  RunEnd(const RunEnd&) = delete;
  RunEnd& operator=(const RunEnd&) = delete;

 private:
  const AutoSearchJob& job_;
};

}  // namespace

SweepEventSink auto_search_event_sink(UiEventSink sink) {
  return [sink = std::move(sink)](SweepEvent event) { send_ui_event(sink, UiEvent::AutoSearch{std::move(event)}); };
}

void auto_search_task(const AutoSearchJob& job) {
  RunEnd end(job);
  if (job.welcome) {
    try {
      job.welcome();
    } catch (const std::exception& e) {
      // A failed welcome post must not keep the search from running.
      send_ui_event(job.sink, UiEvent::Log{std::string("   ⚠ welcome message not posted: ") + e.what()});
    }
  }
  auto_search_scope(*job.context, job.options, job.chat_upkeep);
}

}  // namespace qv::muster
