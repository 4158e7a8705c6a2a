// The accounts file, its normalisation and the accounts grid's checks.
#include "qv/config/accounts.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "qv/base/path_text.hpp"
#include "qv/config/json_files.hpp"
#include "qv/platform/files.hpp"
#include "qv/platform/folders.hpp"
#include "qv/config/text.hpp"

namespace qv::config {
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kMaxPort = 65535;

bool valid_port(std::int64_t port) { return port >= 1 && port <= kMaxPort; }

std::string text_member(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it == object.end() ? std::string() : json_text(*it);
}

std::int64_t saturate(double x) {
  constexpr double kTop = 9223372036854775808.0;  // 2^63
  if (std::isnan(x)) return 0;
  if (x >= kTop) return std::numeric_limits<std::int64_t>::max();
  if (x <= -kTop) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::trunc(x));
}


// The port written in the file, when it is one.
std::optional<std::int64_t> port_member(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find("cdp_port");
  if (it == object.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(v);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_float()) return saturate(it->get<double>());
  if (it->is_string()) return parse_decimal_integer(trim_space(it->get<std::string>()));
  return std::nullopt;
}

std::int64_t port_for_position(std::size_t index) { return kFirstDevToolsPort + static_cast<std::int64_t>(index); }

// The UTF-8 text of `path`, as the accounts file keeps it.
std::string path_text(const fs::path& path) { return qv::path_to_utf8(path); }

}  // namespace

Account account_from_json(const Json& value, std::size_t index) {
  Account a;
  a.name = text_member(value, "name");
  a.login = text_member(value, "login");
  a.password = text_member(value, "password");
  a.profile_dir = text_member(value, "profile_dir");
  a.enabled = json_flag(value, "enabled", true);
  a.publisher = json_flag(value, "publisher", false);
  a.post_via_socket = value.is_object() && value.contains("post_method") && value["post_method"].is_string() &&
                      value["post_method"].get<std::string>() == "socket";
  // A port no browser can listen on would be shared by every account that
  // has one, or overflow when raised: it counts as absent.
  const auto port = port_member(value);
  a.cdp_port = port && valid_port(*port) ? *port : port_for_position(index);
  return a;
}

Json account_to_json(const Account& a) {
  Json out = Json::object();
  out["name"] = a.name;
  out["login"] = a.login;
  out["password"] = a.password;
  out["enabled"] = a.enabled;
  out["publisher"] = a.publisher;
  out["post_method"] = a.post_via_socket ? "socket" : "screen";
  out["cdp_port"] = a.cdp_port;
  out["profile_dir"] = a.profile_dir;
  return out;
}

namespace {

// The accounts of a file's value, read as the file's two shapes allow.
std::vector<Account> accounts_of(const Json& value) {
  const Json* list = &value;
  if (value.is_object()) {
    auto it = value.find("accounts");
    if (it == value.end()) return std::vector<Account>();
    list = &*it;
  }
  std::vector<Account> accounts;
  if (!list->is_array()) return accounts;
  for (std::size_t i = 0; i < list->size() && i < kMaxAccounts; ++i) accounts.push_back(account_from_json((*list)[i], i));
  return accounts;
}

}  // namespace

std::optional<std::vector<Account>> read_accounts_file(const fs::path& path) { return read_accounts(path).accounts; }

AccountsRead read_accounts(const fs::path& path) {
  AccountsRead read;
  auto file = read_json_file(path, kMaxAccountsFileBytes);
  read.damage = std::move(file.damage);
  if (!file.value) return read;
  const Json& value = *file.value;
  if (!value.is_array() && !usable_accounts_content(value)) {
    read.damage = file_damage(path, !value.is_object()           ? "not a JSON object or list"
                                    : value.contains("accounts") ? "\"accounts\" is not a list"
                                                                 : "no \"accounts\" list");
  }
  read.accounts = accounts_of(value);
  return read;
}

void reload_accounts(AccountStore& store) {
  store.accounts = read_accounts_file(store.path).value_or(std::vector<Account>());
  normalize_accounts(store.accounts);
}

void normalize_accounts(std::vector<Account>& accounts) {
  std::set<std::int64_t> taken;
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    std::int64_t candidate = valid_port(accounts[i].cdp_port) ? accounts[i].cdp_port : port_for_position(i);
    // Raising past the last port starts again at the first DevTools port;
    // with at most a few accounts a free one is always found.
    while (taken.count(candidate) != 0) candidate = candidate >= kMaxPort ? kFirstDevToolsPort : candidate + 1;
    accounts[i].cdp_port = candidate;
    taken.insert(candidate);
  }
  for (auto& a : accounts) {
    if (!a.enabled) a.publisher = false;
  }
  const bool any_publisher = std::any_of(accounts.begin(), accounts.end(), [](const Account& a) { return a.publisher; });
  if (!any_publisher) {
    auto first = std::find_if(accounts.begin(), accounts.end(), [](const Account& a) { return a.enabled; });
    if (first != accounts.end()) first->publisher = true;
  }
}

Result<void> save_accounts(AccountStore& store) {
  normalize_accounts(store.accounts);
  Json list = Json::array();
  for (const auto& a : store.accounts) list.push_back(account_to_json(a));
  Json file = Json::object();
  file["accounts"] = std::move(list);
  return write_json_atomic(store.path, file, usable_accounts_content, kMaxAccountsFileBytes);
}

bool usable_accounts_content(const Json& value) {
  if (!value.is_object()) return false;
  const auto it = value.find("accounts");
  return it != value.end() ? it->is_array() : value.empty();
}

Result<void> set_accounts(AccountStore& store, std::vector<Account> accounts) {
  if (accounts.size() > kMaxAccounts) accounts.resize(kMaxAccounts);
  store.accounts = std::move(accounts);
  return save_accounts(store);
}

std::vector<const Account*> enabled_accounts(const AccountStore& store) {
  std::vector<const Account*> out;
  for (const auto& a : store.accounts) {
    if (a.enabled) out.push_back(&a);
  }
  return out;
}

fs::path default_profiles_folder() {
  return qv::platform::known_folder(qv::platform::KnownFolder::UserProfile) / ".quelvane_profiles";
}

fs::path account_profile_dir(const Account& a) {
  if (!a.profile_dir.empty()) return qv::path_from_utf8(a.profile_dir);
  return default_profiles_folder() / qv::path_from_utf8(profile_folder_name(a.name.empty() ? a.login : a.name));
}

std::string profile_folder_name(const std::string& text) {
  const std::string trimmed = trim_space(text);
  std::string out;
  for (const Utf8Char& c : utf8_chars(trimmed)) {
    const bool keep = c.code_point && (*c.code_point == '-' || is_letter_or_digit(*c.code_point));
    if (keep) {
      out.append(c.bytes);
    } else {
      out += '_';
    }
  }
  return out.empty() ? "conta" : out;
}

std::string account_label(const Account& a) {
  if (!a.name.empty()) return a.name;
  if (!a.login.empty()) return a.login;
  return fmt::format("porta {}", a.cdp_port);
}

bool is_socket_method(const std::string& text) { return text == "socket"; }

bool row_is_kept(const AccountRow& row) {
  return row.enabled || !trim_space(row.name).empty() || !trim_space(row.login).empty();
}

std::string row_account_name(const AccountRow& row, std::size_t number) {
  std::string name = trim_space(row.name);
  return name.empty() ? fmt::format("Account {}", number) : name;
}

Result<std::vector<Json>> rows_to_accounts(const std::vector<AccountRow>& rows) {
  std::vector<Json> out;
  std::set<std::int64_t> ports;
  std::set<std::string> names;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::size_t number = i + 1;
    const AccountRow& row = rows[i];
    if (!row_is_kept(row)) continue;

    const std::string port_text = trim_space(row.port);
    const bool digits = !port_text.empty() && std::all_of(port_text.begin(), port_text.end(),
                                                          [](char c) { return c >= '0' && c <= '9'; });
    // Leading zeros are allowed, so the length says nothing; the value does.
    std::int64_t port = 0;
    bool fits = digits;
    for (char c : port_text) {
      if (!fits) break;
      port = port * 10 + (c - '0');
      if (port > kMaxPort) fits = false;
    }
    // Port 0 is no port: the store would run the account on one of its own
    // choosing, which the grid never showed.
    if (!fits || !valid_port(port)) return fail(fmt::format("Row {}: the port must be a number.", number));
    if (!ports.insert(port).second) {
      return fail(fmt::format("Row {}: port {} is already in use. Each window needs its own.", number, port));
    }
    // Posting accounts are chosen by name and windows are reported by it:
    // two accounts of one name could not be told apart.
    const std::string name = row_account_name(row, number);
    if (!names.insert(name).second) {
      return fail(fmt::format("Row {}: the name '{}' is already in use. Each account needs its own.", number, name));
    }

    Json object = row.source.is_object() ? row.source : Json::object();
    object["name"] = name;
    object["login"] = trim_space(row.login);
    object["password"] = row.password;
    object["enabled"] = row.enabled;
    object["cdp_port"] = port;
    auto profile = object.find("profile_dir");
    if (profile == object.end() || !json_truthy(*profile)) {
      object["profile_dir"] = path_text(default_profiles_folder() / qv::path_from_utf8(profile_folder_name(name)));
    }
    out.push_back(std::move(object));
  }
  return out;
}

void mark_publishers(std::vector<Json>& objects, const std::vector<std::string>& names) {
  auto enabled = [](const Json& o) { return json_flag(o, "enabled", false); };
  auto matches = [&](const Json& o) {
    if (!enabled(o) || !o.is_object()) return false;
    auto it = o.find("name");
    return it != o.end() && it->is_string() && std::find(names.begin(), names.end(), it->get<std::string>()) != names.end();
  };
  const bool any = std::any_of(objects.begin(), objects.end(), matches);
  bool first_enabled_seen = false;
  for (auto& o : objects) {
    if (!o.is_object()) o = Json::object();
    bool mark = false;
    if (any) {
      mark = matches(o);
    } else if (!first_enabled_seen && enabled(o)) {
      mark = true;
      first_enabled_seen = true;
    }
    o["publisher"] = mark;
  }
}

void apply_post_methods(std::vector<Json>& objects, const std::map<std::string, bool>& socket_by_name) {
  for (auto& o : objects) {
    if (!o.is_object()) o = Json::object();
    auto it = o.find("name");
    const std::string name = it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
    auto found = socket_by_name.find(name);
    o["post_method"] = found != socket_by_name.end() && found->second ? "socket" : "screen";
  }
}

}  // namespace qv::config
