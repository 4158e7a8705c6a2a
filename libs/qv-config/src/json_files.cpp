#include "qv/config/json_files.hpp"

#include <cctype>

#include <fmt/format.h>

#include "qv/base/path_text.hpp"
#include "qv/platform/files.hpp"

namespace qv::config {
namespace fs = std::filesystem;

namespace {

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
  } catch (const Json::parse_error& e) {
    // The parser's own message quotes the text it read last.
    return fail(too_deep ? too_deep_text() : fmt::format("not JSON (at byte {})", e.byte));
  } catch (const Json::exception&) {
    return fail(too_deep ? too_deep_text() : std::string("not JSON"));
  }
}

std::optional<Json> parse_json_file_text(std::string_view text) {
  auto value = parse_json_document(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

FileDamage file_damage(const fs::path& file, std::string why, bool keepable) {
  FileDamage damage;
  damage.file = file;
  damage.why = std::move(why);
  damage.keepable = keepable;
  return damage;
}

JsonFileRead read_json_file(const fs::path& path, std::uint64_t max_bytes) {
  JsonFileRead read;
  auto text = qv::platform::read_regular_file(path, max_bytes);
  if (!text) {
    const auto fault = text.error().fault;
    if (fault == qv::platform::ReadFault::Missing) return read;
    read.damage = file_damage(path, text.error().why, fault != qv::platform::ReadFault::NotRegular);
    return read;
  }
  if (blank(*text)) return read;
  auto value = parse_json_document(*text);
  if (!value) {
    read.damage = file_damage(path, value.error());
    return read;
  }
  read.value = std::move(*value);
  return read;
}

void keep_damaged_file(FileDamage& damage) {
  if (!damage.keepable || damage.copy) return;
  auto copy = qv::platform::keep_damaged_copy(damage.file);
  if (copy) {
    damage.copy = std::move(*copy);
  } else {
    damage.copy_error = copy.error();
  }
}

std::string damaged_file_line(const FileDamage& damage) {
  const std::string head = fmt::format("{} is unreadable ({})", qv::path_to_utf8(damage.file), damage.why);
  if (!damage.keepable) return head + "; it is left as it is";
  if (damage.copy) return fmt::format("{}; a copy is kept as {}", head, qv::path_to_utf8(*damage.copy));
  return fmt::format("{}; no copy could be made: {}", head, damage.copy_error);
}

Json read_json_object(const fs::path& path) {
  auto read = read_json_file(path);
  return read.value && read.value->is_object() ? std::move(*read.value) : Json::object();
}

std::string pretty_json(const Json& object) { return object.dump(2, ' ', false, Json::error_handler_t::replace); }

Result<void> write_json_atomic(const fs::path& path, const Json& object, const UsableContent& usable,
                               std::uint64_t max_bytes) {
  // A file that reads as empty would lose its content to this write: keep
  // it aside first. An empty or blank file holds nothing to keep.
  std::error_code ec;
  if (fs::exists(path, ec)) {
    auto present = qv::platform::read_file(path, max_bytes);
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
