#include "app/ui_event.hpp"

#include <cstdlib>
#include <system_error>

#include "qv/base/thread.hpp"

namespace qv::muster {

void send_ui_event(const UiEventSink& sink, UiEvent event) {
  if (sink.channel) sink.channel->send(std::move(event));
  sink.repaint.request();
}

void spawn_worker(std::string name, std::function<void()> job) {
  try {
    start_thread(std::move(name), std::move(job));
  } catch (const std::system_error&) {
    // Without its worker the job the user asked for would never run or
    // report; end as a crash rather than hang silently.
    report_crash("gui", "failed to spawn thread");
    std::abort();
  }
}

}  // namespace qv::muster
