#include "publishing/screen/calibration.hpp"

#include <chrono>
#include <limits>
#include <system_error>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "qv/base/path_text.hpp"
#include "qv/config/json_files.hpp"
#include "qv/config/json_values.hpp"
#include "qv/platform/files.hpp"

namespace qv::muster {

namespace fs = std::filesystem;
using config::Json;

namespace {

constexpr const char* kChatPositionMissing = "the chat position in the chat list";
constexpr const char* kAreaTooSmall = "the marked area is too small: click two opposite corners";
constexpr const char* kStoredKeys[] = {"viewport", "pontos", "regioes", "chats_tela", "criada_em"};

// The first two elements of an array of at least two integers.
std::optional<ScreenPoint> pair_of(const Json& value) {
  if (!value.is_array() || value.size() < 2) return std::nullopt;
  auto x = config::json_int64(value[0]);
  auto y = config::json_int64(value[1]);
  if (!x || !y) return std::nullopt;
  return ScreenPoint{*x, *y};
}

std::optional<ScreenRect> rect_of(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  std::optional<std::int64_t> parts[4];
  const char* names[] = {"left", "top", "width", "height"};
  for (int i = 0; i < 4; ++i) {
    auto it = value.find(names[i]);
    if (it == value.end() || !(parts[i] = config::json_int64(*it))) return std::nullopt;
  }
  return ScreenRect{*parts[0], *parts[1], *parts[2], *parts[3]};
}

std::string trimmed(const std::string& text) {
  constexpr const char* kSpace = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

Json point_json(ScreenPoint p) { return Json::array({p.x, p.y}); }

std::string local_time_now() {
  return fmt::format("{:%Y-%m-%d %H:%M:%S}", fmt::localtime(std::chrono::system_clock::to_time_t(
                                                 std::chrono::system_clock::now())));
}

Result<void> make_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return tl::unexpected(fmt::format("{}: {}", path_to_utf8(folder), error.message()));
  return {};
}

}  // namespace

fs::path Calibration::reference_path(const std::string& key) const {
  return folder / "calib_refs" / fmt::format("{}.png", key);
}

void Calibration::load_references() {
  references.clear();
  for (const CalibrationStep& step : calibration_step_table()) {
    if (step.kind != StepKind::ScreenCheck) continue;
    const std::string key(step.key);
    if (auto image = read_png(reference_path(key))) references.emplace(key, std::move(*image));
  }
}

Result<void> Calibration::save() {
  if (created_at.empty()) created_at = local_time_now();
  if (auto made = make_folder(folder); !made) return made;
  return config::write_json_atomic(json_path(), calibration_to_json(*this));
}

void Calibration::set_point(const std::string& key, ScreenPoint point) {
  points[key] = point;
  regions.erase(key);
}

Result<void> Calibration::set_region(const std::string& key, const ScreenRect& rect) {
  if (rect.width < kMinimumMarkedSide || rect.height < kMinimumMarkedSide) {
    return tl::unexpected(std::string(kAreaTooSmall));
  }
  regions[key] = rect;
  points.erase(key);
  return {};
}

Result<void> Calibration::set_region_from_shot(const std::string& key, const ScreenRect& rect,
                                               const RgbImage& screenshot) {
  if (rect.width < kMinimumMarkedSide || rect.height < kMinimumMarkedSide) {
    return tl::unexpected(std::string(kAreaTooSmall));
  }
  if (rect.left < 0 || rect.top < 0 || rect.left + rect.width > std::int64_t(screenshot.width) ||
      rect.top + rect.height > std::int64_t(screenshot.height)) {
    return tl::unexpected(std::string("the marked area goes past the screenshot"));
  }
  RgbImage piece = crop(screenshot, std::uint32_t(rect.left), std::uint32_t(rect.top), std::uint32_t(rect.width),
                        std::uint32_t(rect.height));
  if (key == "fechar_x") piece = tighten_to_red(piece);
  if (auto made = make_folder(folder / "calib_refs"); !made) return made;
  if (auto written = write_png_atomic(reference_path(key), piece); !written) return written;
  references[key] = std::move(piece);
  regions[key] = rect;
  points.erase(key);
  return {};
}

void Calibration::forget_step(const std::string& key) {
  points.erase(key);
  regions.erase(key);
  references.erase(key);
  std::error_code ignored;
  fs::remove(reference_path(key), ignored);
}

Result<void> Calibration::import_from(const fs::path& other) {
  const fs::path source = other / "calibration.json";
  auto text = platform::read_file(source, config::kMaxConfigFileBytes);
  if (!text) return tl::unexpected(text.error());
  // Outside input: bounded in depth like every file of ours, since each
  // later copy of a value recurses once per level.
  auto parsed = config::parse_json_document(*text);
  if (!parsed) return tl::unexpected(fmt::format("{}: {}", path_to_utf8(source), parsed.error()));
  if (auto made = make_folder(folder); !made) return made;

  // The other crops are gathered in a folder of their own beside ours and
  // then swapped in whole with the file, so an import that fails on the way
  // leaves the old crops and the old file together, never a mix.
  const fs::path crops = folder / "calib_refs";
  const std::string stamp = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  const fs::path staged = folder / ("calib_refs.import-" + stamp);
  const fs::path previous = folder / ("calib_refs.old-" + stamp);
  const auto drop = [](const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  };
  if (auto made = make_folder(staged); !made) return made;
  for (const CalibrationStep& step : calibration_step_table()) {
    if (step.kind != StepKind::ScreenCheck) continue;
    const std::string name = fmt::format("{}.png", step.key);
    const fs::path from = other / "calib_refs" / name;
    std::error_code error;
    if (!fs::exists(from, error)) continue;
    auto bytes = platform::read_file(from);
    if (!bytes) {
      drop(staged);
      return tl::unexpected(bytes.error());
    }
    if (auto copied = platform::write_file_atomic(staged / name, *bytes); !copied) {
      drop(staged);
      return tl::unexpected(fmt::format("{}: {}", path_to_utf8(from), copied.error()));
    }
  }
  std::error_code error;
  const bool had_crops = fs::exists(crops, error);
  if (had_crops) {
    fs::rename(crops, previous, error);
    if (error) {
      drop(staged);
      return tl::unexpected(fmt::format("{}: {}", path_to_utf8(crops), error.message()));
    }
  }
  const auto put_back = [&] {
    drop(crops);
    std::error_code ignored;
    if (had_crops) fs::rename(previous, crops, ignored);
  };
  fs::rename(staged, crops, error);
  if (error) {
    drop(staged);
    put_back();
    return tl::unexpected(fmt::format("{}: {}", path_to_utf8(crops), error.message()));
  }
  Calibration imported = calibration_from_json(*parsed, folder);
  if (auto saved = imported.save(); !saved) {
    put_back();
    return saved;
  }
  drop(previous);
  *this = std::move(imported);
  load_references();
  return {};
}

bool Calibration::has_step(const std::string& key) const {
  auto step = step_definition(key);
  if (!step) return false;
  switch (step->kind) {
    case StepKind::Point: return points.count(key) > 0;
    case StepKind::ScreenCheck: return regions.count(key) > 0 && references.count(key) > 0;
    case StepKind::Button: return regions.count(key) > 0;
  }
  return false;
}

Calibration load_calibration(const fs::path& folder) {
  Calibration calibration = calibration_from_json(config::read_json_object(folder / "calibration.json"), folder);
  calibration.load_references();
  return calibration;
}

Calibration calibration_from_json(const Json& value, const fs::path& folder) {
  Calibration out;
  out.folder = folder;
  if (!value.is_object()) return out;
  for (const auto& [key, member] : value.items()) {
    bool stored = false;
    for (const char* name : kStoredKeys) stored = stored || key == name;
    if (!stored) out.other_keys[key] = member;
  }
  if (auto it = value.find("viewport"); it != value.end()) {
    if (auto size = pair_of(*it)) out.viewport = {size->x, size->y};
  }
  if (auto it = value.find("pontos"); it != value.end() && it->is_object()) {
    for (const auto& [key, member] : it->items()) {
      if (auto point = pair_of(member)) out.points[key] = *point;
    }
  }
  if (auto it = value.find("regioes"); it != value.end() && it->is_object()) {
    for (const auto& [key, member] : it->items()) {
      if (auto rect = rect_of(member)) out.regions[key] = *rect;
    }
  }
  if (auto it = value.find("criada_em"); it != value.end() && it->is_string()) out.created_at = it->get<std::string>();
  auto slots = value.find("chats_tela");
  if (slots != value.end() && slots->is_array()) {
    for (const Json& element : *slots) {
      if (!element.is_object()) continue;
      auto point = element.contains("ponto") ? pair_of(element["ponto"]) : std::nullopt;
      if (!point) continue;
      ChatSlot slot;
      slot.position = *point;
      if (auto name = element.find("nome"); name != element.end() && name->is_string()) slot.name = *name;
      if (auto active = element.find("ativo"); active != element.end() && active->is_boolean()) slot.active = *active;
      out.chat_slots.push_back(std::move(slot));
    }
  } else if (auto open = out.points.find("abrir_chat"); open != out.points.end()) {
    // A file of an older version: one chat, named by "chat".
    std::string name = "Chat 1";
    if (auto chat = out.other_keys.find("chat"); chat != out.other_keys.end() && chat->is_string()) {
      if (auto text = trimmed(chat->get<std::string>()); !text.empty()) name = text;
    }
    out.chat_slots.push_back({name, open->second, true});
  }
  return out;
}

Json calibration_to_json(const Calibration& calibration) {
  Json out = calibration.other_keys.is_object() ? calibration.other_keys : Json::object();
  out["viewport"] = Json::array({calibration.viewport.width, calibration.viewport.height});
  Json points = Json::object();
  for (const auto& [key, point] : calibration.points) points[key] = point_json(point);
  // Older versions read the chat list's place from here.
  if (!calibration.chat_slots.empty()) points["abrir_chat"] = point_json(calibration.chat_slots.front().position);
  out["pontos"] = std::move(points);
  Json regions = Json::object();
  for (const auto& [key, rect] : calibration.regions) {
    regions[key] = {{"left", rect.left}, {"top", rect.top}, {"width", rect.width}, {"height", rect.height}};
  }
  out["regioes"] = std::move(regions);
  Json slots = Json::array();
  for (const ChatSlot& slot : calibration.chat_slots) {
    slots.push_back({{"nome", slot.name}, {"ponto", point_json(slot.position)}, {"ativo", slot.active}});
  }
  out["chats_tela"] = std::move(slots);
  out["criada_em"] = calibration.created_at;
  return out;
}

std::vector<std::string> missing_calibration_steps(const Calibration& calibration) {
  std::vector<std::string> missing;
  for (const CalibrationStep& step : calibration_step_table()) {
    if (!step.optional && !calibration.has_step(std::string(step.key))) missing.emplace_back(step.label);
  }
  bool placed = false;
  for (const ChatSlot& slot : calibration.chat_slots) {
    placed = placed || (slot.active && slot.position != ScreenPoint{0, 0});
  }
  if (!placed) missing.emplace_back(kChatPositionMissing);
  return missing;
}

std::vector<ChatSlot> active_chat_slots(const Calibration& calibration) {
  std::vector<ChatSlot> out;
  for (const ChatSlot& slot : calibration.chat_slots) {
    if (slot.active) out.push_back(slot);
  }
  return out;
}

ScreenRect rect_from_corners(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2) {
  return {std::min(x1, x2), std::min(y1, y2), x2 > x1 ? x2 - x1 : x1 - x2, y2 > y1 ? y2 - y1 : y1 - y2};
}

RgbImage tighten_to_red(const RgbImage& piece) {
  std::uint32_t count = 0, left = piece.width, top = piece.height, right = 0, bottom = 0;
  for (std::uint32_t y = 0; y < piece.height; ++y) {
    for (std::uint32_t x = 0; x < piece.width; ++x) {
      const std::uint8_t* p = piece.at(x, y);
      if (!(p[0] > p[2] + 15 && p[0] > p[1] + 10)) continue;
      ++count;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
  }
  if (count < 16 || right - left + 1 < 6 || bottom - top + 1 < 6) return piece;
  return crop(piece, left, top, right - left + 1, bottom - top + 1);
}

}  // namespace qv::muster
