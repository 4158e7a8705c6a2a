#include "app/calibration_actions.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/app_state.hpp"
#include "app/calibration_jobs.hpp"

namespace qv::muster {
namespace {

constexpr const char* kTextureName = "screen_calibration";

// The marks a viewport size belongs to: any point, area or chat position.
bool has_marks(const Calibration& store) {
  if (!store.points.empty() || !store.regions.empty()) return true;
  return std::any_of(store.chat_slots.begin(), store.chat_slots.end(),
                     [](const ChatSlot& slot) { return slot.position != ScreenPoint{0, 0}; });
}

std::optional<CalibrationStepEntry> current_entry(AppState& app) {
  CalibrationState& state = app.calibration;
  std::lock_guard lock(state.shared_calibration->mutex);
  const auto entries = calibration_steps(state.shared_calibration->calibration);
  if (entries.empty()) return std::nullopt;
  return entries[std::min(state.current_step, entries.size() - 1)];
}

struct Marked {
  std::string message;
  ScreenPoint test_point;
};

// Steps a to f: the click stored for the current step, under the store's
// lock. Nothing when this click stored nothing (the status says why, or a
// first corner is now pending).
std::optional<Marked> mark(CalibrationState& state, const CalibrationStepEntry& entry, ScreenPoint click) {
  const CalibrationShotImage& shot = *state.shot;
  std::lock_guard lock(state.shared_calibration->mutex);
  Calibration& store = state.shared_calibration->calibration;
  // The marks of one calibration belong to one window size; a mark taken at
  // another size would be checked against the old ones' size and silence
  // the screen route's guard. A store without marks takes the new size.
  if (store.viewport != ViewportExtent{0, 0} && store.viewport != shot.viewport && has_marks(store)) {
    state.calibration_status = {viewport_warning(shot.viewport, store.viewport), colours::kAmber};
    return std::nullopt;
  }
  store.viewport = shot.viewport;
  const std::string point_message = fmt::format("✔ point saved at X={}, Y={}", click.x, click.y);
  if (!entry.key) {
    if (entry.slot >= store.chat_slots.size()) return std::nullopt;
    store.chat_slots[entry.slot].position = click;
    return Marked{point_message, click};
  }
  const auto step = step_definition(*entry.key);
  if (!step) return std::nullopt;
  if (step->kind == StepKind::Point) {
    store.set_point(*entry.key, click);
    return Marked{point_message, click};
  }
  if (!state.first_corner) {
    state.first_corner = click;
    state.calibration_status = {
        fmt::format("first corner at ({}, {}): now click the opposite corner.", click.x, click.y), colours::kGreen};
    return std::nullopt;
  }
  const ScreenPoint corner = *state.first_corner;
  state.first_corner.reset();
  const ScreenRect rect = rect_from_corners(corner.x, corner.y, click.x, click.y);
  const auto stored = step->kind == StepKind::ScreenCheck ? store.set_region_from_shot(*entry.key, rect, shot.image)
                                                          : store.set_region(*entry.key, rect);
  if (!stored) {
    state.calibration_status = {fmt::format("✖ {}", stored.error()), colours::kRed};
    return std::nullopt;
  }
  return Marked{fmt::format("✔ area of {}x{} px saved", rect.width, rect.height), rect.centre()};
}

void spawn_test_click(AppState& app, ScreenPoint point, const StepPlan& plan) {
  auto window = app.calibration_window();
  if (!window) return;
  app.calibration.calibration_busy = true;
  spawn_worker("calibration test click", [sink = app.events.event_sink, driver = std::shared_ptr(app.start.screen_driver(window)),
                                          point, plan, store = app.calibration.shared_calibration] {
    calibration_test_task(sink, *driver, point, plan, store);
  });
}

void click_on_shot(AppState& app, ScreenPoint click, std::size_t step_count) {
  CalibrationState& state = app.calibration;
  const auto entry = current_entry(app);
  if (!entry) return;
  const auto marked = mark(state, *entry, click);
  if (!marked) return;
  if (!state.save_calibration()) return;  // its error stays in the status
  const auto plan = state.test_after_mark ? screen_step_plan(entry->key, state.k_text, state.x_text, state.y_text)
                                          : std::nullopt;
  std::string text = marked->message;
  if (plan) {
    text = fmt::format("{} — clicked in the game, taking a new screenshot...", marked->message);
  } else if (entry->key && *entry->key == "botao_enviar") {
    text = fmt::format("{} (not clicked, so no test message goes to the chat)", marked->message);
  }
  state.calibration_status = {text, colours::kGreen};
  if (plan) {
    spawn_test_click(app, marked->test_point, *plan);
    if (!state.calibration_busy) return;  // no window: its status says so
  }
  if (state.advance_after_mark) state.next_step(step_count);
}

}  // namespace

std::string viewport_warning(const ViewportExtent& shot, const ViewportExtent& stored) {
  if (stored == ViewportExtent{0, 0} || stored == shot) return {};
  return fmt::format(
      "⚠ the game window is {}x{}, but the calibration was made at {}x{}: posting will refuse to click until they "
      "match (or recalibrate everything).",
      shot.width, shot.height, stored.width, stored.height);
}

void carry_out_calibration_actions(AppState& app, const CalibrationActions& actions, std::size_t step_count) {
  CalibrationState& state = app.calibration;
  if (actions.hover) state.hover = *actions.hover;
  if (actions.k_text) state.k_text = *actions.k_text;
  if (actions.x_text) state.x_text = *actions.x_text;
  if (actions.y_text) state.y_text = *actions.y_text;
  if (actions.advance_after_mark) state.advance_after_mark = *actions.advance_after_mark;
  if (actions.test_after_mark) state.test_after_mark = *actions.test_after_mark;
  if (actions.close) {
    state.wizard_open = false;
    return;
  }
  if (step_count == 0) return;
  if (actions.picked) {
    state.current_step = std::min(*actions.picked, step_count - 1);
    state.first_corner.reset();
  }
  if (actions.next) {
    state.next_step(step_count);
    state.first_corner.reset();
  }
  if (actions.clear) {
    state.first_corner.reset();
    if (const auto entry = current_entry(app)) {
      {
        std::lock_guard lock(state.shared_calibration->mutex);
        Calibration& store = state.shared_calibration->calibration;
        if (entry->key) {
          store.forget_step(*entry->key);
        } else if (entry->slot < store.chat_slots.size()) {
          store.chat_slots[entry->slot].position = {0, 0};
        }
      }
      state.save_calibration();
    }
  }
  if (actions.shot_now) app.take_calibration_screenshot(0);
  if (actions.shot_later) app.take_calibration_screenshot(2);
  if (actions.test) {
    std::string label;
    if (const auto entry = current_entry(app)) {
      std::lock_guard lock(state.shared_calibration->mutex);
      label = calibration_step_label(state.shared_calibration->calibration, *entry);
    }
    state.calibration_status = {fmt::format("testing '{}' on a new screenshot...", label), colours::kAmber};
    app.take_calibration_screenshot(0);
  }
  if (actions.click && state.shot && !state.calibration_busy) click_on_shot(app, *actions.click, step_count);
}

void apply_calibration_shot(AppState& app, UiEvent::CalibrationShot shot) {
  CalibrationState& state = app.calibration;
  state.calibration_busy = false;
  if (auto* error = std::get_if<std::string>(&shot.shot)) {
    state.calibration_status = {*error, colours::kRed};
    return;
  }
  auto& image = std::get<UiEvent::CalibrationShot::Image>(shot.shot);
  const auto texture = app.start.gui.load_texture(kTextureName, image.rgba, image.width, image.height);
  CalibrationShotImage shown;
  shown.image.width = image.width;
  shown.image.height = image.height;
  shown.image.pixels.reserve(std::size_t(image.width) * image.height * 3);
  for (std::size_t i = 0; i + 4 <= image.rgba.size(); i += 4) {
    shown.image.pixels.insert(shown.image.pixels.end(), {image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]});
  }
  if (shown.image.pixels.size() != std::size_t(image.width) * image.height * 3) {
    state.calibration_status = {"the screenshot arrived damaged", colours::kRed};
    return;
  }
  shown.viewport = {image.viewport_width, image.viewport_height};
  shown.texture = texture.value_or(ui::TextureHandle{});
  state.shot = std::move(shown);
  state.match_scores = std::move(image.scores);
  // A corner of the last shot would span two pictures.
  state.first_corner.reset();
  if (state.calibration_status.text.empty() || state.calibration_status.colour == colours::kAmber) {
    state.calibration_status = {"screenshot updated.", colours::kGrey};
  }
}

void AppState::start_calibration() {
  refresh_calibration_status();
  CalibrationState& state = calibration;
  {
    std::lock_guard lock(state.shared_calibration->mutex);
    const auto rows = calibration_step_rows(state.shared_calibration->calibration);
    const auto first = std::find_if(rows.begin(), rows.end(), [](const auto& row) { return !row.done && !row.optional; });
    state.current_step = first == rows.end() ? 0 : std::size_t(first - rows.begin());
  }
  state.wizard_open = true;
  state.first_corner.reset();
  if (state.k_text.empty() && !found.houses.empty()) {
    state.k_text = std::to_string(found.houses.front().k);
    state.x_text = std::to_string(found.houses.front().x);
    state.y_text = std::to_string(found.houses.front().y);
  }
  state.calibration_status = {{}, colours::kGrey};
  take_calibration_screenshot(0);
}

std::shared_ptr<game::GameWindow> AppState::calibration_window() {
  const auto windows = game.posting_windows();
  if (windows.empty()) {
    calibration.calibration_status = {
        "Open the game windows first: the calibration uses the posting account's window.", colours::kAmber};
    return nullptr;
  }
  return windows.front()->game_window();
}

void AppState::take_calibration_screenshot(double delay_seconds) {
  auto window = calibration_window();
  if (!window) return;
  calibration.calibration_busy = true;
  if (delay_seconds > 0) {
    calibration.calibration_status = {fmt::format("screenshot in {:.0f}s...", delay_seconds), colours::kAmber};
  }
  const Millis delay(std::int64_t(delay_seconds * 1000));
  spawn_worker("calibration screenshot", [sink = events.event_sink, driver = std::shared_ptr(start.screen_driver(window)),
                                          delay, store = calibration.shared_calibration] {
    calibration_shot_task(sink, *driver, delay, store);
  });
}

}  // namespace qv::muster
