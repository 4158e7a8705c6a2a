#include "app/calibration_state.hpp"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "app/start_settings.hpp"
#include "publishing/screen/template_match.hpp"
#include "qv/base/path_text.hpp"
#include "qv/config/text.hpp"

namespace qv::muster {
namespace {

constexpr const char* kChatHint =
    "With the chat screen open, click the chat that receives the houses in the list of chats. Only this position "
    "is used: keep that chat in the same place in the list (a newly generated chat may change it — check this "
    "step again).";
constexpr std::int64_t kMatchMargin = 12;

std::optional<std::string> trimmed_or_none(const std::string& text) {
  std::string trimmed = config::trim_space(text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace

std::vector<CalibrationStepEntry> calibration_steps(const Calibration& store) {
  std::vector<CalibrationStepEntry> entries;
  for (const auto& step : calibration_step_table()) {
    entries.push_back({std::string(step.key), 0});
    if (step.key == "tela_chat") {
      for (std::size_t i = 0; i < store.chat_slots.size(); ++i) entries.push_back({std::nullopt, i});
    }
  }
  return entries;
}

std::string calibration_step_label(const Calibration& store, const CalibrationStepEntry& entry) {
  if (entry.key) {
    const auto step = step_definition(*entry.key);
    return step ? std::string(step->label) : *entry.key;
  }
  if (entry.slot < store.chat_slots.size()) {
    const std::string name = config::trim_space(store.chat_slots[entry.slot].name);
    if (!name.empty()) return fmt::format("Chat: {}", name);
  }
  return "Chat position";
}

bool calibration_step_done(const Calibration& store, const CalibrationStepEntry& entry) {
  if (entry.key) return store.has_step(*entry.key);
  return entry.slot < store.chat_slots.size() && store.chat_slots[entry.slot].position != ScreenPoint{0, 0};
}

std::vector<CalibrationStepRow> calibration_step_rows(const Calibration& store) {
  std::vector<CalibrationStepRow> rows;
  for (const auto& entry : calibration_steps(store)) {
    CalibrationStepRow row;
    row.entry = entry;
    row.label = calibration_step_label(store, entry);
    row.done = calibration_step_done(store, entry);
    if (entry.key) {
      const auto step = step_definition(*entry.key);
      row.optional = step->optional;
      row.kind = step->kind;
      row.hint = std::string(step->help);
    } else {
      row.hint = kChatHint;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

const char* step_kind_text(StepKind kind) {
  switch (kind) {
    case StepKind::Point: return "a point to click";
    case StepKind::ScreenCheck: return "an area with a reference image";
    case StepKind::Button: return "a rectangular area";
  }
  return "";
}

std::optional<StepPlan> screen_step_plan(const std::optional<std::string>& key, const std::string& k,
                                         const std::string& x, const std::string& y) {
  if (!key) return StepPlan{std::nullopt, Millis(1200)};
  const std::string& step = *key;
  if (step == "lupa") return StepPlan{std::nullopt, Millis(1200)};
  if (step == "casa") return StepPlan{std::nullopt, Millis(1500)};
  if (step == "campo_reino") return StepPlan{trimmed_or_none(k), Millis(600)};
  if (step == "campo_x") return StepPlan{trimmed_or_none(x), Millis(600)};
  if (step == "campo_y") return StepPlan{trimmed_or_none(y), Millis(600)};
  if (step == "botao_go") return StepPlan{std::nullopt, Millis(2500)};
  if (step == "menu_chat" || step == "fechar_loja") return StepPlan{std::nullopt, Millis(1500)};
  if (step == "botao_copiar" || step == "botao_colar") return StepPlan{std::nullopt, Millis(1000)};
  return std::nullopt;
}

std::optional<ScreenRect> grown_area(const ScreenRect& rect, std::int64_t margin, std::uint32_t width,
                                     std::uint32_t height) {
  const std::int64_t left = std::max<std::int64_t>(rect.left - margin, 0);
  const std::int64_t top = std::max<std::int64_t>(rect.top - margin, 0);
  const std::int64_t right = std::min<std::int64_t>(rect.left + rect.width + margin, width);
  const std::int64_t bottom = std::min<std::int64_t>(rect.top + rect.height + margin, height);
  if (right <= left || bottom <= top) return std::nullopt;
  return ScreenRect{left, top, right - left, bottom - top};
}

MatchScores calibration_match_scores(const Calibration& store, const RgbImage& shot) {
  MatchScores scores;
  for (const auto& step : calibration_step_table()) {
    if (step.kind != StepKind::ScreenCheck) continue;
    const std::string key(step.key);
    const auto region = store.regions.find(key);
    if (region == store.regions.end()) continue;
    const auto area = grown_area(region->second, kMatchMargin, shot.width, shot.height);
    const auto reference = store.references.find(key);
    if (!area || reference == store.references.end()) continue;
    const RgbImage part = crop(shot, std::uint32_t(area->left), std::uint32_t(area->top), std::uint32_t(area->width),
                               std::uint32_t(area->height));
    scores.emplace_back(key, find_template(part, reference->second).score);
  }
  return scores;
}

CalibrationMarks calibration_marks(const Calibration& store) {
  return {calibration_step_rows(store), store.points, store.regions, store.chat_slots, store.viewport};
}

CalibrationState calibration_state_from(const std::filesystem::path& folder) {
  CalibrationState state;
  state.shared_calibration = std::make_shared<SharedCalibration>();
  state.shared_calibration->calibration = load_calibration(folder);
  return state;
}

bool CalibrationState::save_calibration() {
  Result<void> saved;
  {
    std::lock_guard lock(shared_calibration->mutex);
    saved = shared_calibration->calibration.save();
  }
  if (saved) return true;
  calibration_status = {fmt::format("could not save the calibration: {}", saved.error()), colours::kRed};
  return false;
}

void CalibrationState::import_old_calibration(const std::filesystem::path& folder) {
  Result<void> imported;
  {
    std::lock_guard lock(shared_calibration->mutex);
    imported = shared_calibration->calibration.import_from(folder);
  }
  calibration_status = imported ? StatusLine{fmt::format("calibration imported from {}.", path_to_utf8(folder)), colours::kGreen}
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

void CalibrationState::next_step(std::size_t count) {
  if (count > 0 && current_step + 1 < count) ++current_step;
  if (count > 0 && current_step >= count) current_step = count - 1;
}

}  // namespace qv::muster
