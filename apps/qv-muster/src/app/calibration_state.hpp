// The state of the "Screen calibration" wizard and the pure rules it runs
// on: the step list (the eighteen steps of the table with one chat-position
// entry per chat slot right after "tela_chat"), each entry's label, state,
// kind and hint, the test click's plan per step, and the scores of the
// screen checks in a new screenshot; and the operations on the shared store
// that the Chat options window uses too: keeping its chat list in step with
// the chat name box, saving it and taking over another folder's calibration.
//
// The state belongs to the GUI thread; the calibration store it edits is
// shared with the screen posters and locked only for one read, copy or
// change at a time.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/status_line.hpp"
#include "publishing/screen/calibration.hpp"
#include "qv/base/clock.hpp"
#include "qv/ui/gui_context.hpp"

namespace qv::muster {

// One entry of the step list: a step of the table by key, or the chat slot
// of that index.
struct CalibrationStepEntry {
  std::optional<std::string> key;  // none for a chat-position entry
  std::size_t slot = 0;            // a chat-position entry's slot index
  bool operator==(const CalibrationStepEntry&) const = default;
};

// An entry as the window shows it.
struct CalibrationStepRow {
  CalibrationStepEntry entry;
  std::string label;
  bool done = false;
  bool optional = false;
  StepKind kind = StepKind::Point;
  std::string hint;
};

// The entries of `store`, in order.
std::vector<CalibrationStepEntry> calibration_steps(const Calibration& store);
// "Chat: {}" (the slot's trimmed name), "Chat position" when blank or
// missing; a key's table label.
std::string calibration_step_label(const Calibration& store, const CalibrationStepEntry& entry);
bool calibration_step_done(const Calibration& store, const CalibrationStepEntry& entry);
// Every entry with its label, state, kind and hint.
std::vector<CalibrationStepRow> calibration_step_rows(const Calibration& store);
// "a point to click", "an area with a reference image", "a rectangular area".
const char* step_kind_text(StepKind kind);

// The test click of a step: what to type after it (none: nothing) and the
// pause before the new screenshot.
struct StepPlan {
  std::optional<std::string> text;
  Millis pause{0};
  bool operator==(const StepPlan&) const = default;
};
// The plan of `key` (none: the chat-position entry); nothing for a step
// that is not clicked in the game. K, X and Y are the coordinate texts.
std::optional<StepPlan> screen_step_plan(const std::optional<std::string>& key, const std::string& k,
                                         const std::string& x, const std::string& y);

using MatchScores = std::vector<std::pair<std::string, double>>;
// For each ScreenCheck step with a stored area and a reference crop, in
// table order: the area grown by 12 px and clamped to `shot`, and the score
// of the crop found there.
MatchScores calibration_match_scores(const Calibration& store, const RgbImage& shot);

// What the window draws of the store: copies taken under its lock.
struct CalibrationMarks {
  std::vector<CalibrationStepRow> rows;
  std::map<std::string, ScreenPoint> points;
  std::map<std::string, ScreenRect> regions;
  std::vector<ChatSlot> chat_slots;
  ViewportExtent viewport;
};
CalibrationMarks calibration_marks(const Calibration& store);

// The screenshot being shown and what came with it.
struct CalibrationShotImage {
  RgbImage image;
  ViewportExtent viewport;   // the page's viewport at the time of the shot
  ui::TextureHandle texture; // "screen_calibration"
};

struct HoverPoint {
  float x = 0;
  float y = 0;
  bool operator==(const HoverPoint&) const = default;
};

struct CalibrationState {
  bool wizard_open = false;
  std::size_t current_step = 0;
  std::optional<ScreenPoint> first_corner;  // of an area being marked
  std::string k_text;
  std::string x_text;
  std::string y_text;
  std::optional<HoverPoint> hover;  // the pointer over the screenshot, in its pixels
  bool advance_after_mark = true;   // "Go to the next step automatically"
  bool test_after_mark = true;      // "Click it in the game and take a new screenshot"
  std::optional<CalibrationShotImage> shot;
  MatchScores match_scores;
  StatusLine calibration_status{{}, colours::kGrey};
  std::shared_ptr<SharedCalibration> shared_calibration;
  bool calibration_busy = false;

  // The current step moves on by one, never past `count` - 1.
  void next_step(std::size_t count);

  // Saves the store; a failure shows "could not save the calibration: {}"
  // in red and gives false.
  bool save_calibration();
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

// The area a screen check is matched in:
// `rect` grown by `margin` on every side and clamped to width x height;
// nothing when empty.
std::optional<ScreenRect> grown_area(const ScreenRect& rect, std::int64_t margin, std::uint32_t width,
                                     std::uint32_t height);

}  // namespace qv::muster
