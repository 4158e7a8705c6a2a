// The screen calibration window's state and the operations on the shared
// calibration store that the Chat options window uses too: keeping the
// store's chat list in step with the chat name box, saving it and taking
// over the calibration of another folder.
//
// GUI thread only; the store itself is shared with the screen posters and
// is locked only for the copy or edit concerned.
#pragma once
#include <filesystem>
#include <memory>
#include <string_view>

#include "app/status_line.hpp"
#include "publishing/screen/calibration.hpp"

namespace qv::muster {

struct CalibrationState {
  std::shared_ptr<SharedCalibration> shared_calibration;
  StatusLine calibration_status{{}, colours::kGrey};
  bool wizard_open = false;
  bool calibration_busy = false;

  // Saves the store; a failure shows "could not save the calibration: {}"
  // in red.
  void save_calibration();
  // Takes over the calibration of `folder`: "calibration imported from {}."
  // in green, or "could not import: {}" in red.
  void import_old_calibration(const std::filesystem::path& folder);
  // Makes the store's chat list exactly one active slot named after the
  // first non-blank line of `chat_name_box`, at the position of the first
  // active slot that has one (else the first slot's, else (0, 0)); saves
  // only when the list changed.
  void refresh_calibration_status(std::string_view chat_name_box);
};

// The state with the store read from `folder` (config/calibration.json and
// its crops).
CalibrationState calibration_state_from(const std::filesystem::path& folder);

}  // namespace qv::muster
