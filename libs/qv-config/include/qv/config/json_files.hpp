// Reading and writing configuration files.
//
// read_json_object() is tolerant: a missing, unreadable or damaged file
// reads as the empty object. write_json_atomic() writes the two-space form
// through qv::platform::write_file_atomic, and first copies a damaged file
// aside ("<name>.bad-<time>"), so content that could not be read is never
// lost by writing over it. Any thread; several processes may read and
// write the same files (each write is all or nothing).
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "qv/base/result.hpp"
#include "qv/config/json_values.hpp"

namespace qv::config {

// Containers nested deeper than this make a file unreadable: every later
// copy, comparison and write of a value recurses once per level, so a
// hostile file would overflow the stack at every start. Configuration files
// stay a few levels deep.
inline constexpr int kMaxJsonDepth = 128;

// The JSON value of a file's text, or why it is none: not JSON (the
// parser's message), a byte-order mark first, or nested deeper than
// kMaxJsonDepth.
Result<Json> parse_json_document(std::string_view text);
// parse_json_document without the reason.
std::optional<Json> parse_json_file_text(std::string_view text);

// The file's JSON object, keys in file order; the empty object when the
// file is missing, unreadable, not UTF-8 (a byte-order mark included), not
// JSON, nested too deep or not an object. Nothing is reported.
Json read_json_object(const std::filesystem::path& path);

// The two-space pretty text of `object` ("{}" when empty, no line break at
// the end).
std::string pretty_json(const Json& object);

// Whether the value a file holds is one its readers can use; anything else
// counts as damaged.
using UsableContent = std::function<bool(const Json&)>;

// Writes `object` to `path`, creating the parent folders. Configuration
// files may hold passwords and tokens, so the file is created 0600. When
// the present file is damaged (not readable JSON, or not `usable`: by
// default any JSON object), it is copied aside first; when that copy fails,
// nothing is written. Returns the system error of the step that failed; the
// target then keeps its former content.
Result<void> write_json_atomic(const std::filesystem::path& path, const Json& object,
                               const UsableContent& usable = {});

// read_json_object of modules_dir/id/"config"/file_name.
Json read_app_config(const std::filesystem::path& modules_dir, const std::string& id, const std::string& file_name);

}  // namespace qv::config
