#include "qv/config/json_files.hpp"

#include <cctype>

#include <fmt/format.h>

#include "qv/platform/files.hpp"

namespace qv::config {
namespace fs = std::filesystem;

namespace {

// The object of `text`, or nothing.
std::optional<Json> parse_object(const std::string& text) {
  auto value = parse_json_file_text(text);
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

bool blank(const std::string& text) {
  for (unsigned char c : text) {
    if (!std::isspace(c)) return false;
  }
  return true;
}

}  // namespace

Result<Json> parse_json_document(std::string_view text) {
  // A byte-order mark makes the text invalid (the JSON library would skip
  // it silently).
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return fail(std::string("the text starts with a byte-order mark"));
  // The parser itself keeps its nesting on the heap; the callback notes a
  // container that opens too deep, and from then on nothing more is kept.
  bool too_deep = false;
  const auto too_deep_text = [] { return fmt::format("the JSON is nested deeper than {} levels", kMaxJsonDepth); };
  try {
    Json value = Json::parse(text, [&too_deep](int depth, Json::parse_event_t event, Json&) {
      const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
      if (opens && depth >= kMaxJsonDepth) too_deep = true;
      return !too_deep;
    });
    if (too_deep || value.is_discarded()) return fail(too_deep_text());
    return value;
  } catch (const Json::exception& e) {
    return fail(too_deep ? too_deep_text() : std::string(e.what()));
  }
}

std::optional<Json> parse_json_file_text(std::string_view text) {
  auto value = parse_json_document(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

Json read_json_object(const fs::path& path) {
  auto text = qv::platform::read_file(path);
  if (!text) return Json::object();
  auto object = parse_object(*text);
  return object ? std::move(*object) : Json::object();
}

std::string pretty_json(const Json& object) { return object.dump(2, ' ', false, Json::error_handler_t::replace); }

Result<void> write_json_atomic(const fs::path& path, const Json& object, const UsableContent& usable) {
  // A file that reads as empty would lose its content to this write: keep
  // it aside first. An empty or blank file holds nothing to keep.
  std::error_code ec;
  if (fs::exists(path, ec)) {
    auto present = qv::platform::read_file(path);
    const auto is_usable = [&usable](const std::string& text) {
      auto value = parse_json_file_text(text);
      return value && (usable ? usable(*value) : value->is_object());
    };
    const bool damaged = !present || (!blank(*present) && !is_usable(*present));
    if (damaged) {
      auto copy = qv::platform::keep_damaged_copy(path);
      if (!copy) return fail(fmt::format("could not keep the damaged file aside: {}", copy.error()));
    }
  }
  return qv::platform::write_file_atomic(path, pretty_json(object), {.mode = 0600, .create_dirs = true});
}

Json read_app_config(const fs::path& modules_dir, const std::string& id, const std::string& file_name) {
  return read_json_object(modules_dir / id / "config" / file_name);
}

}  // namespace qv::config
