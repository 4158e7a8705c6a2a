// The calibration store's upkeep from the application: its chat list kept
// in step with the chat name, its saves and the import of another
// installation's calibration, each reported in calibration_status.
#include <fmt/format.h>

#include "app/app_state.hpp"

namespace qv::muster {

bool AppState::save_calibration() {
  Result<void> saved;
  {
    std::lock_guard lock(calibration.shared_calibration->mutex);
    saved = calibration.shared_calibration->calibration.save();
  }
  if (saved) return true;
  calibration.calibration_status = {fmt::format("could not save the calibration: {}", saved.error()), colours::kRed};
  return false;
}

Result<void> AppState::import_old_calibration(const std::filesystem::path& folder) {
  Result<void> imported;
  {
    std::lock_guard lock(calibration.shared_calibration->mutex);
    imported = calibration.shared_calibration->calibration.import_from(folder);
  }
  if (imported) {
    calibration.calibration_status = {fmt::format("calibration imported from {}.", folder.string()), colours::kGreen};
  } else {
    calibration.calibration_status = {fmt::format("could not import: {}", imported.error()), colours::kRed};
  }
  return imported;
}

void AppState::refresh_calibration_status() {
  const std::string name = first_nonblank_line(side.chat_name);
  bool changed = false;
  {
    std::lock_guard lock(calibration.shared_calibration->mutex);
    auto& slots = calibration.shared_calibration->calibration.chat_slots;
    ScreenPoint position;
    const auto placed = std::find_if(slots.begin(), slots.end(), [](const ChatSlot& slot) {
      return slot.active && slot.position != ScreenPoint{0, 0};
    });
    if (placed != slots.end()) {
      position = placed->position;
    } else if (!slots.empty()) {
      position = slots.front().position;
    }
    const ChatSlot wanted{name, position, true};
    changed = !(slots.size() == 1 && slots.front() == wanted);
    slots = {wanted};
  }
  if (changed) save_calibration();
}

}  // namespace qv::muster
