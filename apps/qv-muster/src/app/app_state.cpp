#include "app/app_state.hpp"

namespace qv::muster {

UiEvents::UiEvents(ui::Repaint repaint)
    : event_sink{UiEventChannel::create(), std::move(repaint)}, event_receiver(event_sink.channel) {}

AppState::AppState(StartInputs inputs) : start(std::move(inputs)) {}

AppState::~AppState() { events.event_receiver->close(); }

void AppState::on_exit() {
  // Nothing of this window is waited for: workers end by themselves or with
  // the process, and whatever they still send is dropped.
  events.event_receiver->close();
}

}  // namespace qv::muster
