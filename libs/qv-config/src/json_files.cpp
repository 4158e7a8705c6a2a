#include "qv/config/json_files.hpp"

#include <cctype>

#include <fmt/format.h>

#include "qv/platform/files.hpp"

namespace qv::config {
namespace fs = std::filesystem;

namespace {

// The object of `text`, or nothing. A byte-order mark makes the text
// invalid (the JSON library would skip it silently).
std::optional<Json> parse_object(const std::string& text) {
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) return std::nullopt;
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

bool blank(const std::string& text) {
  for (unsigned char c : text) {
    if (!std::isspace(c)) return false;
  }
  return true;
}

}  // namespace

Json read_json_object(const fs::path& path) {
  auto text = qv::platform::read_file(path);
  if (!text) return Json::object();
  auto object = parse_object(*text);
  return object ? std::move(*object) : Json::object();
}

std::string pretty_json(const Json& object) { return object.dump(2, ' ', false, Json::error_handler_t::replace); }

Result<void> write_json_atomic(const fs::path& path, const Json& object) {
  // A file that reads as empty would lose its content to this write: keep
  // it aside first. An empty or blank file holds nothing to keep.
  std::error_code ec;
  if (fs::exists(path, ec)) {
    auto present = qv::platform::read_file(path);
    const bool damaged = !present || (!blank(*present) && !parse_object(*present));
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
