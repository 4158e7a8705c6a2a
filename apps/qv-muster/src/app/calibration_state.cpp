#include "app/calibration_state.hpp"

#include <fmt/format.h>
#include <fmt/std.h>

#include <mutex>

#include "app/start_settings.hpp"

namespace qv::muster {

CalibrationState calibration_state_from(const std::filesystem::path& folder) {
  CalibrationState state;
  state.shared_calibration = std::make_shared<SharedCalibration>();
  state.shared_calibration->calibration = load_calibration(folder);
  return state;
}

void CalibrationState::save_calibration() {
  Result<void> saved;
  {
    std::lock_guard lock(shared_calibration->mutex);
    saved = shared_calibration->calibration.save();
  }
  if (!saved) calibration_status = {fmt::format("could not save the calibration: {}", saved.error()), colours::kRed};
}

void CalibrationState::import_old_calibration(const std::filesystem::path& folder) {
  Result<void> imported;
  {
    std::lock_guard lock(shared_calibration->mutex);
    imported = shared_calibration->calibration.import_from(folder);
  }
  calibration_status = imported ? StatusLine{fmt::format("calibration imported from {}.", folder.string()), colours::kGreen}
                                 : StatusLine{fmt::format("could not import: {}", imported.error()), colours::kRed};
}

void CalibrationState::refresh_calibration_status(std::string_view chat_name_box) {
  const std::string name = first_nonblank_line(chat_name_box);
  bool changed = false;
  {
    std::lock_guard lock(shared_calibration->mutex);
    auto& slots = shared_calibration->calibration.chat_slots;
    ScreenPoint position{};
    bool placed = false;
    for (const auto& slot : slots) {
      if (slot.active && !(slot.position == ScreenPoint{})) {
        position = slot.position;
        placed = true;
        break;
      }
    }
    if (!placed && !slots.empty()) position = slots.front().position;
    const ChatSlot wanted{name, position, true};
    changed = !(slots.size() == 1 && slots.front() == wanted);
    if (changed) slots = {wanted};
  }
  if (changed) save_calibration();
}

}  // namespace qv::muster
