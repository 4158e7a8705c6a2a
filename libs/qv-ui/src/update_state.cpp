#include "qv/ui/update_state.hpp"

namespace qv::ui {

UpdateState after_event(const UpdateState& state, const UpdateEvent& event) {
  if (const auto* available = std::get_if<UpdateEvent::Available>(&event.kind)) {
    // Only the first offer counts, and only while nothing else shows.
    if (available->entry && std::holds_alternative<UpdateState::Idle>(state.kind)) {
      return {UpdateState::Available{*available->entry}};
    }
    return state;
  }
  const auto* downloading = std::get_if<UpdateState::Downloading>(&state.kind);
  if (!downloading) return state;  // progress or an end after a failure: stale
  if (const auto* progress = std::get_if<UpdateEvent::Progress>(&event.kind)) {
    return {UpdateState::Downloading{downloading->entry, progress->bytes}};
  }
  const auto& finished = std::get<UpdateEvent::Finished>(event.kind);
  if (const auto* error = std::get_if<std::string>(&finished.outcome)) {
    return {UpdateState::Failed{downloading->entry, *error}};
  }
  return state;
}

std::optional<Entry> offered_entry(const UpdateState& state) {
  if (const auto* a = std::get_if<UpdateState::Available>(&state.kind)) return a->entry;
  if (const auto* f = std::get_if<UpdateState::Failed>(&state.kind)) return f->entry;
  return std::nullopt;
}

UpdateState after_accept(const UpdateState& state) {
  if (auto entry = offered_entry(state)) return {UpdateState::Downloading{std::move(*entry), 0}};
  return state;
}

UpdateState after_installer(const UpdateState& state, const std::optional<std::string>& error) {
  const auto* downloading = std::get_if<UpdateState::Downloading>(&state.kind);
  if (!downloading) return state;
  if (error) return {UpdateState::Failed{downloading->entry, *error}};
  return {UpdateState::Idle{}};
}

}  // namespace qv::ui
