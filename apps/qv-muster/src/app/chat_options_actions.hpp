// What the Chat options window asks for, and what the window shows that
// lives outside its own state (the posting accounts, the calibration
// summary). The frame carries the actions out in the order raised, right
// after the window (AppState::carry_out_chat_options); each is checked
// again there, since the lists may have changed since the frame drew them.
// GUI thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "app/status_line.hpp"

namespace qv::muster {

class AppState;

namespace chat_action {
struct Apply {};
struct GenerateChat {};
struct ApplyListToChat {};
struct ScanRealms {};
struct StopScan {};
struct AddByHand {};
struct RemoveClan {
  std::size_t row = 0;  // into the listed clans
};
struct RemovePlayer {
  std::size_t row = 0;  // into the listed players
};
struct ClearList {};
struct AddClan {
  std::int64_t clan_id = 0;
};
struct AddPlayer {
  std::string account;
};
struct ClearFound {};
struct CopyName {};
struct Calibration {};
struct ImportOldCalibration {};
struct ImportCalibrationFile {};
}  // namespace chat_action

using ChatOptionsAction =
    std::variant<chat_action::Apply, chat_action::GenerateChat, chat_action::ApplyListToChat, chat_action::ScanRealms,
                 chat_action::StopScan, chat_action::AddByHand, chat_action::RemoveClan, chat_action::RemovePlayer,
                 chat_action::ClearList, chat_action::AddClan, chat_action::AddPlayer, chat_action::ClearFound,
                 chat_action::CopyName, chat_action::Calibration, chat_action::ImportOldCalibration,
                 chat_action::ImportCalibrationFile>;

// The calibration steps the summary counts.
inline constexpr std::size_t kCalibrationStepCount = 18;

// What the window shows of the rest of the application.
struct ChatOptionsSummary {
  std::vector<std::string> posting_accounts;  // "{label} — {WebSocket|Screen}"
  std::size_t calibration_done = 0;           // of the 18 steps
  std::int64_t window_width = 0;              // the calibrated game window
  std::int64_t window_height = 0;
  std::vector<std::string> missing_steps;     // labels of the missing required steps
  StatusLine calibration_status;              // empty while the calibration window is open
  bool old_install_found = false;             // the old install holds a calibration.json
};

ChatOptionsSummary chat_options_summary(const AppState& app);

}  // namespace qv::muster
