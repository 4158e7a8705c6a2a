// The application's own settings as the window starts from them, and the
// two ways they are written back.
//
// config/config.json (relative to the module folder, the working directory)
// holds the object "busca_automatica"; the shared sections ("browser",
// "login", "search", "alert", "muster") are merged into the same settings
// map at start and never written to that file. The accounts come from the
// suite's shared accounts file. Pure functions except where a file is named.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/base/result.hpp"
#include "qv/config/accounts.hpp"
#include "qv/base/result.hpp"
#include "qv/config/json_values.hpp"
#include "qv/module/app_info.hpp"

namespace qv::muster {

inline constexpr const char* kConfigFile = "config/config.json";
inline constexpr const char* kCalibrationFile = "config/calibration.json";
inline constexpr const char* kSearchKey = "busca_automatica";

// The value of `key` in `object` as text: a JSON string unchanged, null or
// a missing key `fallback`, anything else its compact JSON text.
std::string setting_text(const config::Json& object, std::string_view key, std::string_view fallback);

// The search controls' start values, read from a copy of
// "busca_automatica".
struct SearchFields {
  std::string base = "237";
  std::string realms = "6";
  std::string marches = "0";
  std::string cycles = "0";
  std::string wait = "0";       // minutes
  std::string pace = "Fast";    // "Fast", "Normal" or "Careful"
  std::string fixed;            // the fixed realms, ", "-joined
  std::string fixed_wait = "0";
  std::string blocked;          // the blocked realms, ", "-joined
  std::string manual_realms_text = "237\n12\n";
  std::string chat_name;        // the chat name box
  bool chat_posting = true;     // "publicar_chat"
  std::uint64_t parallel_requests = 4;  // "paralelo"

  bool operator==(const SearchFields&) const = default;
};

// Reads `search` ("busca_automatica"; any non-object counts as empty). The
// chat name falls back to the "chat" text of `calibration_file`, read only
// when "chats" is no JSON string. The blocked text is left to the caller.
SearchFields search_fields_from(const config::Json& search, const std::filesystem::path& calibration_file);

// config/config.json merged with the shared settings file and the schema
// defaults of every shared section.
config::Json load_app_settings(const std::filesystem::path& config_file, const std::filesystem::path& shared_settings);

// The account made when the accounts file holds none.
config::Account default_account();

// The enabled accounts of the shared accounts file, in file order. When
// the file is missing, empty (white space only) or lists no account,
// default_account() is stored in it first. A file that is there but does
// not read as an accounts file is never written over: the default account
// is then used in memory only. `written`, when given, tells whether the
// file was written.
std::vector<config::Account> load_or_create_accounts(const std::filesystem::path& accounts_file,
                                                     bool* written = nullptr);

// The first value of config/config.json's content that its reader would
// replace by a default for being of the wrong JSON type (a "chats" that is
// no text, a "chat_options" that is no object, ...), named with where it
// sits; none when every known key holds what its reader takes. Null counts
// as absent. Content that is no object is a problem too.
std::optional<std::string> settings_type_problem(const config::Json& content);

// True when writing `written` over `present` would give some value a
// different JSON type: the value it replaces would be lost.
bool overwrites_a_type(const config::Json& present, const config::Json& written);

// Writes `settings` without the shared sections to `config_file`
// atomically. First the credentials of "destinos_externos" that are still
// in the clear are sealed, in `settings` too (when that fails nothing is
// written). A present file that does not parse, or one of whose values
// this write would replace by one of another type, is kept aside first,
// unless it holds exactly `known`: what the settings held before this
// change (without the shared sections), which was read from the file and
// checked then (check_settings_file), or written from memory.
Result<void> write_settings_file(config::Json& settings, const std::filesystem::path& config_file = kConfigFile,
                                 const config::Json* known = nullptr);

// Sets `key` of "busca_automatica" in `settings` (made an object first
// when it is none; an existing key keeps its place, a new one goes last)
// and writes the file with write_settings_file. Memory holds the value
// even when the write fails; the write's error is returned.
Result<void> save_search_key(config::Json& settings, const std::string& key, config::Json value,
                     const std::filesystem::path& config_file = kConfigFile);

// The first line of `text` that is not blank, trimmed; lines end at "\n"
// and a "\r" before it is dropped. Empty when every line is blank.
std::string first_nonblank_line(std::string_view text);

}  // namespace qv::muster
