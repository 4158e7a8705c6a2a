#include "app/auto_search_task.hpp"

#include <exception>

#include "app/chat_jobs.hpp"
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

void attach_chat_work(AutoSearchJob& job, Clock& clock) {
  if (job.posting_windows_exist && job.chat_posting_at_start) {
    if (job.first_socket_window) {
      job.welcome = [window = job.first_socket_window, options = job.shared_chat_options, chats = job.options.chats,
                     sink = job.sink] { post_via_game_socket(*window, *options, chats, sink); };
    } else {
      job.welcome = [options = job.shared_chat_options, sink = job.sink] {
        if (options->snapshot().welcome_message()) {
          send_ui_event(sink, UiEvent::Log{"   ⚠ welcome message not posted: it goes through WebSocket, and no account "
                                           "posts that way (Settings)"});
        }
      };
    }
  }
  if (job.posting_windows_exist && job.first_posting_window) {
    job.chat_upkeep = [upkeep = ChatUpkeepJob{job.sink, job.first_posting_window, job.shared_chat_options,
                                              job.chat_work_lock, job.options.chats, job.own_users, &clock}](
                          const std::atomic<bool>& running) { chat_upkeep_task(upkeep, running); };
  }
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
