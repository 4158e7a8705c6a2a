#include "app/start_settings.hpp"

#include <fmt/format.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "qv/config/json_files.hpp"
#include "qv/config/schema.hpp"
#include "qv/config/settings.hpp"
#include "qv/config/text.hpp"
#include "qv/platform/folders.hpp"

namespace qv::muster {
namespace fs = std::filesystem;
using config::Json;

std::string setting_text(const Json& object, std::string_view key, std::string_view fallback) {
  if (!object.is_object()) return std::string(fallback);
  const auto it = object.find(std::string(key));
  if (it == object.end() || it->is_null()) return std::string(fallback);
  if (it->is_string()) return it->get<std::string>();
  return config::dump_compact(*it);
}

namespace {

std::string number_text(const Json& value) {
  if (value.is_number_integer()) return config::dump_compact(value);
  const double number = value.get<double>();
  // fmt writes the shortest text that reads back to the same number, and a
  // whole number without a decimal point.
  return fmt::format("{}", number);
}

std::string calibration_chat_name(const fs::path& calibration_file) {
  const Json calibration = config::read_json_object(calibration_file);
  const auto it = calibration.find("chat");
  if (it != calibration.end() && it->is_string()) return it->get<std::string>();
  return {};
}

}  // namespace

SearchFields search_fields_from(const Json& search, const fs::path& calibration_file) {
  const Json object = search.is_object() ? search : Json::object();
  SearchFields fields;
  fields.base = setting_text(object, "base", fields.base);
  fields.realms = setting_text(object, "reinos", fields.realms);
  fields.marches = setting_text(object, "marchas", fields.marches);
  fields.cycles = setting_text(object, "ciclos", fields.cycles);
  fields.wait = setting_text(object, "espera", fields.wait);

  fields.pace = setting_text(object, "velocidade", "Fast");
  if (fields.pace != "Fast" && fields.pace != "Normal" && fields.pace != "Careful") fields.pace = "Fast";

  if (const auto it = object.find("publicar_chat"); it != object.end() && it->is_boolean()) {
    fields.chat_posting = it->get<bool>();
  }
  if (const auto it = object.find("fixos"); it != object.end() && it->is_array()) {
    std::vector<std::string> parts;
    for (const auto& element : *it) parts.push_back(config::dump_compact(element));
    fields.fixed = fmt::format("{}", fmt::join(parts, ", "));
  }
  if (const auto it = object.find("paralelo"); it != object.end()) {
    if (it->is_number_unsigned()) fields.parallel_requests = it->get<std::uint64_t>();
    else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) fields.parallel_requests = std::uint64_t(it->get<std::int64_t>());
  }
  if (const auto it = object.find("espera_fixos"); it != object.end() && it->is_number()) {
    fields.fixed_wait = number_text(*it);
  }
  if (const auto it = object.find("chats"); it != object.end() && it->is_string()) {
    fields.chat_name = it->get<std::string>();
  } else {
    fields.chat_name = calibration_chat_name(calibration_file);
  }
  return fields;
}

Json load_app_settings(const fs::path& config_file, const fs::path& shared_settings) {
  Json settings = config::read_json_object(config_file);
  config::reload_settings(settings, shared_settings, config::settings_schema());
  return settings;
}

config::Account default_account() {
  config::Account account;
  account.name = "Account 1";
  account.profile_dir = (platform::known_folder(platform::KnownFolder::UserProfile) / ".quelvane_browser_profile").string();
  account.cdp_port = config::kFirstDevToolsPort;
  account.enabled = true;
  account.publisher = true;
  account.post_via_socket = false;
  return account;
}

namespace {

enum class AccountsFile { Missing, Blank, Unreadable, Listed };

AccountsFile accounts_file_state(const fs::path& path, std::vector<config::Account>& accounts) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return AccountsFile::Missing;
  std::ifstream in(path, std::ios::binary);
  if (!in) return AccountsFile::Unreadable;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (config::trim_space(text).empty()) return AccountsFile::Blank;
  auto read = config::read_accounts_file(path);
  if (!read) return AccountsFile::Unreadable;
  accounts = std::move(*read);
  return AccountsFile::Listed;
}

}  // namespace

std::vector<config::Account> load_or_create_accounts(const fs::path& accounts_file, bool* written) {
  if (written) *written = false;
  config::AccountStore store{accounts_file, {}};
  std::vector<config::Account> listed;
  const AccountsFile state = accounts_file_state(accounts_file, listed);
  if (state == AccountsFile::Listed) {
    config::reload_accounts(store);
  }
  if (store.accounts.empty()) {
    if (state == AccountsFile::Unreadable) {
      // Writing the default over a damaged file would lose the user's
      // accounts for good; the default lives in memory until they mend it.
      store.accounts = {default_account()};
      config::normalize_accounts(store.accounts);
    } else {
      const bool saved = config::set_accounts(store, {default_account()}).has_value();
      if (written) *written = saved;
    }
  }
  std::vector<config::Account> enabled;
  for (const auto* account : config::enabled_accounts(store)) enabled.push_back(*account);
  return enabled;
}

Result<void> save_search_key(Json& settings, const std::string& key, Json value, const fs::path& config_file) {
  if (!settings.is_object()) settings = Json::object();
  Json& search = settings[kSearchKey];
  if (!search.is_object()) search = Json::object();
  search[key] = std::move(value);
  return config::write_json_atomic(config_file, config::strip_shared_sections(settings));
}

std::string first_nonblank_line(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string trimmed = config::trim_space(line);
    if (!trimmed.empty()) return trimmed;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return {};
}

}  // namespace qv::muster
