// Reading and writing configuration files.
//
// Every read is bounded: only a regular file of at most its reader's size
// bound is read (kMaxConfigFileBytes unless the reader names its own), and
// its JSON may nest at most kMaxJsonDepth levels. read_json_object() is
// tolerant: a missing, unreadable or damaged file reads as the empty
// object. write_json_atomic() writes the two-space form
// through qv::platform::write_file_atomic, and first copies a damaged file
// aside ("<name>.bad-<time>"), so content that could not be read is never
// lost by writing over it. Any thread; several processes may read and
// write the same files (each write is all or nothing).
#pragma once
#include <cstdint>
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

// The size bound of a configuration file: settings, the application's
// own files. Far above what any of them holds in use; a file beyond it is
// no file of ours and is treated as damaged.
inline constexpr std::uint64_t kMaxConfigFileBytes = 8ull << 20;

// The JSON value of a file's text, or why it is none: not JSON (with the
// byte where it stops being JSON, never the file's own text, which may be
// a password), a byte-order mark first, or nested deeper than
// kMaxJsonDepth.
Result<Json> parse_json_document(std::string_view text);
// parse_json_document without the reason.
std::optional<Json> parse_json_file_text(std::string_view text);

// The file's JSON object, keys in file order; the empty object when the
// file is missing, unreadable, not UTF-8 (a byte-order mark included), not
// JSON, nested too deep or not an object. Nothing is reported.
Json read_json_object(const std::filesystem::path& path);

// A file that is there but that its reader cannot use, why, and where
// the copy of it is kept.
struct FileDamage {
  std::filesystem::path file;
  std::string why;        // "not a regular file", "larger than 8 MiB", "not JSON (at byte 12)", ...
  bool keepable = true;   // a regular file whose bytes can be kept aside
  std::optional<std::filesystem::path> copy;  // set by keep_damaged_file
  std::string copy_error;                     // ...or why no copy was made

  bool operator==(const FileDamage&) const = default;
};

// The damage of `file` for `why`, not yet kept aside.
FileDamage file_damage(const std::filesystem::path& file, std::string why, bool keepable = true);

// What reading one JSON file found: its value (any JSON type), or the
// damage of a file that is there but not readable; neither for a missing
// file. A file of white space only holds nothing and reads as missing.
struct JsonFileRead {
  std::optional<Json> value;
  std::optional<FileDamage> damage;
};
JsonFileRead read_json_file(const std::filesystem::path& path, std::uint64_t max_bytes = kMaxConfigFileBytes);

// Copies the damaged file aside (qv::platform::keep_damaged_copy, which
// finds a copy of the same content made before) unless it is no regular
// file, and notes the copy or the failure in `damage`.
void keep_damaged_file(FileDamage& damage);

// The application log's line for a damaged file, after keep_damaged_file:
// "<file> is unreadable (<why>); a copy is kept as <copy>", or "...; it is
// left as it is" for what is no regular file, or "...; no copy could be
// made: <error>".
std::string damaged_file_line(const FileDamage& damage);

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
// nothing is written. A present file larger than `max_bytes` or not a
// regular file counts as damaged. Returns the system error of the step
// that failed; the target then keeps its former content.
Result<void> write_json_atomic(const std::filesystem::path& path, const Json& object,
                               const UsableContent& usable = {}, std::uint64_t max_bytes = kMaxConfigFileBytes);

// read_json_object of modules_dir/id/"config"/file_name.
Json read_app_config(const std::filesystem::path& modules_dir, const std::string& id, const std::string& file_name);

}  // namespace qv::config
