// DevToolsBrowser's page input and screenshots: "Input.dispatchMouseEvent",
// "Input.dispatchKeyEvent" and "Page.captureScreenshot" on the control
// connection, paced the way a page expects a person's input.
#include "qv/game/input.hpp"

#include <sodium.h>
#include <utf8proc.h>

#include <fmt/format.h>

#include "qv/config/text.hpp"
#include "qv/game/browser.hpp"

namespace qv::game {

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Pauses of a click and of select-all.
constexpr auto kAfterMove = 30ms;
constexpr auto kPressToRelease = 40ms;
constexpr auto kBetweenClicks = 50ms;
constexpr auto kAfterSelectAll = 50ms;
constexpr auto kAfterBackspace = 50ms;

// The first code point of a UTF-8 text; -1 when it is not valid UTF-8.
utf8proc_int32_t first_code_point(const std::string& c) {
  const auto chars = config::utf8_chars(c);
  if (chars.begin() == chars.end() || !chars.begin()->code_point) return -1;
  return static_cast<utf8proc_int32_t>(*chars.begin()->code_point);
}

std::string encode(utf8proc_int32_t cp) {
  utf8proc_uint8_t buf[4];
  const auto len = utf8proc_encode_char(cp, buf);
  return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(len));
}

// Splits UTF-8 text into characters; an invalid byte is a character of its own.
std::vector<std::string> characters(const std::string& text) {
  std::vector<std::string> out;
  for (const config::Utf8Char& c : config::utf8_chars(text)) out.emplace_back(c.bytes);
  return out;
}

}  // namespace

KeyCode key_code_for_char(const std::string& c) {
  const auto cp = first_code_point(c);
  if (cp < 0) return {c, 0};
  if (cp == ' ') return {"Space", 32};
  if (cp == ',') return {"Comma", 188};
  if (cp == '-') return {"Minus", 189};
  if (cp == '.') return {"Period", 190};
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return {"Digit" + c, static_cast<int>(cp)};
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO: {
      const auto upper = utf8proc_toupper(cp);
      return {"Key" + encode(upper), static_cast<int>(upper)};
    }
    default:
      // Its own code point would name another key ("#" is End, "(" is
      // Down): 0 lets the page take the character from its text alone.
      return {c, 0};
  }
}

int virtual_key_for_name(const std::string& key) {
  if (key == "Tab") return 9;
  if (key == "Enter") return 13;
  if (key == "Escape") return 27;
  if (key == "Backspace") return 8;
  return 0;
}

std::optional<Rect> DevToolsBrowser::element_rect(const std::string& selector, std::optional<std::int64_t> context_id) {
  const std::string script = fmt::format(
      "(() => {{ const el = document.querySelector({}); if (!el) return null; "
      "const r = el.getBoundingClientRect(); if (!r.width || !r.height) return null; "
      "return {{x: r.x, y: r.y, width: r.width, height: r.height}}; }})()",
      json(selector).dump(-1, ' ', false, json::error_handler_t::replace));
  const auto value = evaluate(script, context_id);
  if (!value || !value->is_object()) return std::nullopt;
  Rect rect;
  for (auto [key, field] : {std::pair{"x", &rect.x}, {"y", &rect.y}, {"width", &rect.width}, {"height", &rect.height}}) {
    const auto it = value->find(key);
    if (it == value->end() || !it->is_number()) return std::nullopt;
    *field = it->get<double>();
  }
  return rect;
}

ViewportSize DevToolsBrowser::viewport_size() {
  ViewportSize size;
  const auto value = evaluate("[window.innerWidth, window.innerHeight]");
  if (!value || !value->is_array()) return size;
  auto read = [&](std::size_t i) -> std::int64_t {
    if (value->size() <= i) return 0;
    const auto& v = (*value)[i];
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return 0;
  };
  size.width = read(0);
  size.height = read(1);
  return size;
}

Result<void> DevToolsBrowser::move_mouse(double x, double y) {
  auto reply = command("Input.dispatchMouseEvent",
                       {{"type", "mouseMoved"}, {"x", x}, {"y", y}, {"button", "none"}, {"buttons", 0}});
  if (!reply) return fail(reply.error());
  return {};
}

Result<void> DevToolsBrowser::click(double x, double y, std::chrono::milliseconds delay_after, int count) {
  if (auto moved = move_mouse(x, y); !moved) return moved;
  clock_.sleep_for(kAfterMove);
  for (int i = 1; i <= count; ++i) {
    auto pressed = command("Input.dispatchMouseEvent", {{"type", "mousePressed"}, {"x", x}, {"y", y},
                                                        {"button", "left"}, {"clickCount", i}, {"buttons", 1}});
    if (!pressed) return fail(pressed.error());
    clock_.sleep_for(kPressToRelease);
    auto released = command("Input.dispatchMouseEvent", {{"type", "mouseReleased"}, {"x", x}, {"y", y},
                                                         {"button", "left"}, {"clickCount", i}, {"buttons", 0}});
    if (!released) return fail(released.error());
    if (count != 1) clock_.sleep_for(kBetweenClicks);
  }
  clock_.sleep_for(delay_after);
  return {};
}

Result<void> DevToolsBrowser::key_event(const std::string& key, std::chrono::milliseconds delay_after) {
  const int code = virtual_key_for_name(key);
  for (const char* type : {"keyDown", "keyUp"}) {
    json params = {{"type", type}, {"key", key}, {"code", key}, {"windowsVirtualKeyCode", code},
                   {"nativeVirtualKeyCode", code}};
    // Enter with its text makes the page see a key press, so a plain form submits.
    if (key == "Enter" && std::string_view(type) == "keyDown") params["text"] = "\r";
    auto reply = command("Input.dispatchKeyEvent", std::move(params));
    if (!reply) return fail(reply.error());
  }
  clock_.sleep_for(delay_after);
  return {};
}

Result<void> DevToolsBrowser::select_all() {
  for (const char* type : {"keyDown", "keyUp"}) {
    auto reply = command("Input.dispatchKeyEvent", {{"type", type}, {"key", "a"}, {"code", "KeyA"},
                                                    {"windowsVirtualKeyCode", 65}, {"nativeVirtualKeyCode", 65},
                                                    {"modifiers", 2}});
    if (!reply) return fail(reply.error());
  }
  clock_.sleep_for(kAfterSelectAll);
  return {};
}

Result<void> DevToolsBrowser::clear_field() {
  if (auto selected = select_all(); !selected) return selected;
  return key_event("Backspace", kAfterBackspace);
}

Result<void> DevToolsBrowser::type_text(const std::string& text, std::chrono::milliseconds delay_after_each,
                                        const KeyCheck& check) {
  const auto allowed = [&] { return !check || check(); };
  for (const auto& c : characters(text)) {
    const auto key = key_code_for_char(c);
    // A release carries its character too, so it is asked for as well.
    if (!allowed()) return fail("typing stopped before a key");
    auto down = command("Input.dispatchKeyEvent",
                        {{"type", "keyDown"}, {"text", c}, {"unmodifiedText", c}, {"key", c}, {"code", key.code},
                         {"windowsVirtualKeyCode", key.virtual_key}, {"nativeVirtualKeyCode", key.virtual_key}});
    if (!down) return fail(down.error());
    if (!allowed()) return fail("typing stopped before a key");
    auto up = command("Input.dispatchKeyEvent", {{"type", "keyUp"}, {"key", c}, {"code", key.code},
                                                 {"windowsVirtualKeyCode", key.virtual_key},
                                                 {"nativeVirtualKeyCode", key.virtual_key}});
    if (!up) return fail(up.error());
    clock_.sleep_for(delay_after_each);
  }
  return {};
}

std::optional<std::vector<std::uint8_t>> DevToolsBrowser::screenshot(std::int64_t x, std::int64_t y,
                                                                     std::int64_t width, std::int64_t height) {
  if (width < 1 || height < 1) return std::nullopt;
  const double ratio = device_pixel_ratio();
  // One image pixel per CSS pixel, whatever the display's scaling.
  const double scale = 1.0 / std::max(ratio, 0.01);
  auto reply = send("Page.captureScreenshot",
                    {{"format", "png"},
                     {"fromSurface", true},
                     {"captureBeyondViewport", false},
                     {"clip", {{"x", x}, {"y", y}, {"width", width}, {"height", height}, {"scale", scale}}}},
                    timings_.screenshot);
  if (!reply) return std::nullopt;
  const auto data = reply->find("data");
  if (data == reply->end() || !data->is_string()) return std::nullopt;
  const auto& text = data->get_ref<const std::string&>();
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

std::optional<std::vector<std::uint8_t>> DevToolsBrowser::screenshot_viewport() {
  const auto size = viewport_size();
  if (size.width <= 0 || size.height <= 0) return std::nullopt;
  return screenshot(0, 0, size.width, size.height);
}

}  // namespace qv::game
