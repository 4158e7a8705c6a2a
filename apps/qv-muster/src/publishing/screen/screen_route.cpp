#include "publishing/screen/screen_route.hpp"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "publishing/screen/close_button.hpp"
#include "publishing/screen/template_match.hpp"

namespace qv::muster {

namespace {

using namespace std::chrono_literals;

constexpr const char* kStopped = "stopped";
constexpr std::int64_t kGrowth = 12;        // pixels around a region's screenshot
constexpr int kChecksPerTry = 12;           // the last one on the whole viewport
constexpr Millis kCheckPause = 120ms;
constexpr int kMagnifierTries = 3;
constexpr int kHouseClicks = 3;
constexpr Millis kHouseWatch = 500ms;
constexpr Millis kHouseCheckPause = 80ms;

Result<void> fail(std::string text) { return tl::unexpected(std::move(text)); }

// One chat's outcome: elapsed whole milliseconds, or the error text.
struct ChatRecord {
  std::string name;
  std::variant<std::uint64_t, std::string> result;
};

struct Seen {
  bool visible = false;
  double score = 0;
};

// One post on one copy of the calibration.
class RouteRun {
 public:
  RouteRun(const Calibration& calibration, ScreenDriver& driver, const StopFlag& stop,
           const std::optional<RgbImage>& close_template)
      : cal_(calibration), driver_(driver), stop_(stop), close_template_(close_template) {}

  Result<std::vector<ChatRecord>> post_through_screen(const HouseRecord& house, const std::vector<ChatSlot>& slots) {
    if (auto missing = missing_calibration_steps(cal_); !missing.empty()) {
      return tl::unexpected(fmt::format("screen calibration incomplete: missing {}", fmt::join(missing, ", ")));
    }
    if (cal_.viewport.width > 0 && cal_.viewport.height > 0) {
      const ViewportExtent window = driver_.viewport_size();
      if (window.width > 0 && window.height > 0 && window != cal_.viewport) {
        return tl::unexpected(fmt::format(
            "the game window is {}x{} but the calibration was made at {}x{}: resize the window to {}x{} or "
            "recalibrate",
            window.width, window.height, cal_.viewport.width, cal_.viewport.height, cal_.viewport.width,
            cal_.viewport.height));
      }
    }
    driver_.activate();
    if (auto shown = show_map(); !shown) return tl::unexpected(shown.error());

    driver_.log("opening the coordinate search...");
    if (auto opened = click_and_expect("lupa", "tela_coordenadas", 5, 150ms); !opened) {
      return tl::unexpected(opened.error());
    }
    driver_.log(fmt::format("K{} X:{} Y:{}...", house.k, house.x, house.y));
    for (const auto& [key, value] : {std::pair{"campo_reino", house.k}, {"campo_x", house.x}, {"campo_y", house.y}}) {
      if (auto typed = type_into_field(key, value); !typed) return tl::unexpected(typed.error());
    }
    if (auto go = click_step("botao_go", 500ms); !go) return tl::unexpected(go.error());
    wait_search_closed();
    driver_.sleep(1s);
    if (auto house_open = open_house(); !house_open) return tl::unexpected(house_open.error());

    driver_.log("copying the coordinates...");
    if (auto copied = click_step("botao_copiar", 500ms); !copied) return tl::unexpected(copied.error());
    driver_.log("opening the chat...");
    if (auto chat = click_and_expect("menu_chat", "tela_chat", 3, 500ms); !chat) return tl::unexpected(chat.error());

    std::vector<ChatRecord> records;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const auto started = driver_.now();
      auto posted = post_in_chat(slots[i], i);
      if (posted) {
        const auto ms = std::chrono::duration_cast<Millis>(driver_.now() - started).count();
        records.push_back({slots[i].name, std::uint64_t(std::max<std::int64_t>(ms, 0))});
      } else {
        records.push_back({slots[i].name, posted.error()});
        if (posted.error() == kStopped) break;
      }
    }
    // Normally the house window is what closes here; nothing depends on it.
    for (int i = 0; i < 2; ++i) {
      auto closed = close_x_on_screen();
      if (!closed || !*closed) break;
    }
    return records;
  }

 private:
  bool stopped() const { return stop_ && stop_->load(); }

  const ScreenRect* region(const std::string& key) const {
    auto it = cal_.regions.find(key);
    return it == cal_.regions.end() ? nullptr : &it->second;
  }
  const RgbImage* reference(const std::string& key) const {
    auto it = cal_.references.find(key);
    return it == cal_.references.end() ? nullptr : &it->second;
  }

  Seen screen_visible(const std::string& key, bool whole) {
    const RgbImage* ref = reference(key);
    if (!ref) return {};
    std::optional<ScreenRect> area;
    if (const ScreenRect* r = region(key); r && !whole) {
      const std::int64_t left = std::max<std::int64_t>(r->left - kGrowth, 0);
      const std::int64_t top = std::max<std::int64_t>(r->top - kGrowth, 0);
      area = ScreenRect{left, top, r->left + r->width + kGrowth - left, r->top + r->height + kGrowth - top};
    }
    auto shot = driver_.screenshot(area);
    if (!shot) return {};
    const TemplateMatch match = find_template(*shot, *ref);
    return {match.score >= kScreenRecognised, match.score};
  }

  // Seen on its region, or else on the whole viewport.
  bool visible_anywhere(const std::string& key) {
    return screen_visible(key, false).visible || screen_visible(key, true).visible;
  }

  Result<void> click_at(std::int64_t x, std::int64_t y, Millis pause) {
    if (stopped()) return fail(kStopped);
    if (auto clicked = driver_.click(x, y, 60ms, 40ms); !clicked) return clicked;
    if (pause > Millis(0)) driver_.sleep(pause);
    return {};
  }

  Result<void> click_step(const std::string& key, Millis pause) {
    if (const ScreenRect* r = region(key)) return click_at(r->centre().x, r->centre().y, pause);
    if (auto it = cal_.points.find(key); it != cal_.points.end()) return click_at(it->second.x, it->second.y, pause);
    return fail(fmt::format("the step '{}' is not calibrated", key));
  }

  Result<void> click_and_expect(const std::string& step, const std::string& screen, int tries, Millis pause) {
    double best = 0;
    for (int i = 1; i <= tries; ++i) {
      if (auto clicked = click_step(step, pause); !clicked) return clicked;
      for (int check = 1; check <= kChecksPerTry; ++check) {
        const Seen seen = screen_visible(screen, check == kChecksPerTry);
        best = std::max(best, seen.score);
        if (seen.visible) return {};
        if (check < kChecksPerTry) driver_.sleep(kCheckPause);
      }
      if (i < tries) driver_.log(fmt::format("screen '{}' did not open; clicking again ({}th time)...", screen, i + 1));
    }
    return fail(fmt::format(
        "the screen '{}' did not appear after {} tries (best match {:.0f}%). If the game changed its layout, "
        "recalibrate.",
        screen, tries, best * 100));
  }

  Result<void> type_into_field(const std::string& key, std::int64_t value) {
    if (auto clicked = click_step(key, 120ms); !clicked) return clicked;
    if (auto typed = driver_.type_text(std::to_string(value)); !typed) return typed;
    driver_.sleep(80ms);
    return {};
  }

  Result<void> close_shop_if_open() {
    if (!region("tela_loja") || !reference("tela_loja") || !cal_.points.count("fechar_loja")) return {};
    if (!screen_visible("tela_loja", false).visible) return {};
    driver_.log("the shop is open; closing it...");
    for (int i = 0; i < 3; ++i) {
      if (auto clicked = click_step("fechar_loja", 800ms); !clicked) return clicked;
      if (!screen_visible("tela_loja", false).visible) return {};
    }
    return fail(
        "the shop stayed open after 3 tries to close it. Close it in the game, or recalibrate 'Close the shop'.");
  }

  // True when an 'X' was found and clicked.
  Result<bool> close_x_on_screen() {
    // The user's own crop once the step is done (area and crop); a crop
    // left without its area is not a calibration of this screen.
    const RgbImage* templ = cal_.has_step("fechar_x") ? reference("fechar_x") : nullptr;
    if (!templ && close_template_) templ = &*close_template_;
    if (!templ) return false;
    auto shot = driver_.screenshot(std::nullopt);
    if (!shot) return false;
    const CloseXMatch match = find_close_x(*shot, *templ);
    if (!match.found) return false;
    driver_.log(fmt::format("window with an 'X' detected ({:.0f}%); closing...", match.score * 100));
    if (auto clicked = click_at(match.x, match.y, Millis(0)); !clicked) return tl::unexpected(clicked.error());
    driver_.sleep(800ms);
    return true;
  }

  // Makes sure the map shows: the coordinates magnifier is recognised.
  Result<void> show_map() {
    if (screen_visible("lupa", false).visible) return {};
    auto clear_the_way = [&]() -> Result<void> {
      if (auto shop = close_shop_if_open(); !shop) return shop;
      if (auto closed = close_x_on_screen(); !closed) return tl::unexpected(closed.error());
      return {};
    };
    if (auto cleared = clear_the_way(); !cleared) return cleared;
    if (screen_visible("lupa", false).visible) return {};
    for (int v = 1; v <= kMagnifierTries; ++v) {
      if (stopped()) return fail(kStopped);
      if (auto cleared = clear_the_way(); !cleared) return cleared;
      if (visible_anywhere("lupa")) return {};
      std::string choice;
      if (region("tela_cidade") && reference("tela_cidade") && screen_visible("tela_cidade", false).visible) {
        choice = "tela_cidade";
      } else if (region("botao_cidade_mapa")) {
        choice = "botao_cidade_mapa";
      } else {
        break;
      }
      driver_.log(fmt::format("the magnifier is not on screen (try {}/{}): clicking the City / Map button...", v,
                              kMagnifierTries));
      if (auto clicked = click_step(choice, Millis(0)); !clicked) return clicked;
      driver_.sleep(2s);
      if (visible_anywhere("lupa")) return {};
    }
    if (auto shop = close_shop_if_open(); !shop) return shop;
    if (visible_anywhere("lupa")) return {};
    if (region("botao_cidade_mapa")) {
      return fail(fmt::format(
          "the magnifier did not appear after {} tries (shop check, City / Map button, 2 s wait): the game may have "
          "crashed. Check the game window.",
          kMagnifierTries));
    }
    return fail(
        "the magnifier is not on screen and the 'City / Map button' is not calibrated. Check the game, or calibrate "
        "it.");
  }

  Result<void> open_house() {
    ScreenPoint target;
    if (const ScreenRect* r = region("casa")) {
      target = r->centre();
    } else if (auto it = cal_.points.find("casa"); it != cal_.points.end()) {
      target = it->second;
    } else {
      return fail("the step 'casa' is not calibrated");
    }
    double best = 0;
    auto check = [&] {
      const Seen seen = screen_visible("tela_mercenario", false);
      best = std::max(best, seen.score);
      return seen.visible;
    };
    for (int n = 1; n <= kHouseClicks; ++n) {
      if (stopped()) return fail(kStopped);
      if (auto clicked = driver_.click(target.x, target.y, 100ms, 120ms); !clicked) return clicked;
      const auto clicked_at = driver_.now();
      for (;;) {
        if (check()) return {};
        if (driver_.now() - clicked_at >= kHouseWatch) break;
        driver_.sleep(kHouseCheckPause);
      }
      if (n < kHouseClicks) {
        if (check()) return {};
        driver_.log(fmt::format("the house did not open; clicking again ({}th time)...", n + 1));
      }
    }
    return fail(fmt::format("the house window did not open after {} clicks (best match {:.0f}%): the house may be gone.",
                            kHouseClicks, best * 100));
  }

  void wait_search_closed() {
    for (int i = 0; i < 10; ++i) {
      if (!screen_visible("tela_coordenadas", false).visible) return;
      driver_.sleep(100ms);
    }
  }

  Result<void> post_in_chat(const ChatSlot& slot, std::size_t index) {
    if (index > 0 && !screen_visible("tela_chat", false).visible) {
      if (auto opened = click_and_expect("menu_chat", "tela_chat", 3, 500ms); !opened) return opened;
    }
    driver_.log(fmt::format("posting in '{}'...", slot.name));
    if (auto clicked = click_at(slot.position.x, slot.position.y, Millis(0)); !clicked) return clicked;
    driver_.sleep(600ms);
    if (auto pasted = click_step("botao_colar", 500ms); !pasted) return pasted;
    return click_step("botao_enviar", 500ms);
  }

  const Calibration& cal_;
  ScreenDriver& driver_;
  const StopFlag& stop_;
  const std::optional<RgbImage>& close_template_;
};

void fail_all_chats(PostOutcome& outcome, const std::vector<ChatSlot>& slots, const std::string& text) {
  for (const ChatSlot& slot : slots) outcome.failed.emplace_back(fmt::format("{} (screen)", slot.name), text);
}

}  // namespace

ScreenRoute::ScreenRoute(std::string label, std::optional<RgbImage> close_template,
                         std::shared_ptr<SharedCalibration> calibration, std::unique_ptr<ScreenDriver> driver)
    : label_(std::move(label)),
      close_template_(std::move(close_template)),
      calibration_(std::move(calibration)),
      enabled_(std::make_shared<std::atomic<bool>>(true)),
      driver_(std::move(driver)) {}

bool ScreenRoute::is_enabled() const {
  if (!enabled_->load()) return false;
  std::lock_guard lock(calibration_->mutex);
  return !active_chat_slots(calibration_->calibration).empty();
}

PostOutcome ScreenRoute::post(const HouseRecord& house, StopFlag stop) {
  Calibration copy;
  {
    std::lock_guard lock(calibration_->mutex);
    copy = calibration_->calibration;
  }
  const std::vector<ChatSlot> slots = active_chat_slots(copy);
  PostOutcome outcome;
  if (auto reason = driver_->status()) {
    fail_all_chats(outcome, slots, *reason);
    return outcome;
  }
  RouteRun run(copy, *driver_, stop, close_template_);
  auto records = run.post_through_screen(house, slots);
  if (!records) {
    fail_all_chats(outcome, slots, records.error());
    return outcome;
  }
  for (ChatRecord& record : *records) {
    if (auto* ms = std::get_if<std::uint64_t>(&record.result)) {
      outcome.posted.push_back({*ms, record.name, "screen"});
    } else {
      outcome.failed.emplace_back(fmt::format("{} (screen)", record.name), std::get<std::string>(record.result));
    }
  }
  outcome.any_posted = !outcome.posted.empty();
  return outcome;
}

}  // namespace qv::muster
