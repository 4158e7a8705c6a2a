// The suite's game accounts (config/accounts.json under the root).
//
// At most 4 accounts; each drives one browser on its own DevTools port and
// profile folder. The file holds passwords: it is written 0600 and no
// account is ever logged. An AccountStore belongs to one thread at a time;
// the free functions are pure unless they name the file.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qv/base/result.hpp"
#include "qv/config/json_files.hpp"
#include "qv/config/json_values.hpp"

namespace qv::config {

inline constexpr std::size_t kMaxAccounts = 4;
// The accounts file's size bound: four accounts take a few hundred bytes.
inline constexpr std::uint64_t kMaxAccountsFileBytes = 1ull << 20;
// The first account's DevTools port; account i gets kFirstDevToolsPort + i
// when it has none of its own.
inline constexpr std::int64_t kFirstDevToolsPort = 9222;

// One game account.
struct Account {
  std::string name;
  std::string login;
  std::string password;
  std::string profile_dir;  // empty: the default folder (account_profile_dir)
  std::int64_t cdp_port = kFirstDevToolsPort;
  bool enabled = true;
  bool publisher = false;        // posts the houses found
  bool post_via_socket = false;  // through the game socket, else the screen
};

// The accounts file and its accounts.
struct AccountStore {
  std::filesystem::path path;
  std::vector<Account> accounts;  // at most kMaxAccounts, file order
};

// One editable row of the Settings window's accounts grid.
struct AccountRow {
  std::string name;
  std::string login;
  std::string password;
  std::string port;  // as typed
  Json source;       // the account's object as read (keeps unknown members)
  bool enabled = true;
};

// The account at position `index` of the file. A port that is absent, not
// a number, or outside 1..65535 becomes kFirstDevToolsPort + index.
Account account_from_json(const Json& value, std::size_t index);

// {"name","login","password","enabled","publisher","post_method","cdp_port","profile_dir"}.
Json account_to_json(const Account& account);

// The first 4 accounts of the file ({"accounts": [...]} or a bare array);
// nothing when it cannot be read or parsed (missing, white space only,
// not a regular file, over kMaxAccountsFileBytes, not JSON).
std::optional<std::vector<Account>> read_accounts_file(const std::filesystem::path& path);

// read_accounts_file, and the damage of a file that is there but cannot be
// read, or whose content is none the accounts are written in (a list that
// is no list, a value that is no object): it reads as no accounts and the
// next save replaces it. A bare array reads and is no damage.
struct AccountsRead {
  std::optional<std::vector<Account>> accounts;
  std::optional<FileDamage> damage;
};
AccountsRead read_accounts(const std::filesystem::path& path);

// Replaces store.accounts with the file's (empty when unreadable), then
// normalize_accounts.
void reload_accounts(AccountStore& store);

// True for the content an accounts file is written in: an object whose
// "accounts" is an array (or the empty object). Whoever writes the file
// passes it to write_json_atomic, so that a file of any other shape (a bare
// list, "accounts" that is no list) is kept aside before it is replaced.
bool usable_accounts_content(const Json& value);

// Normalises and writes the file (keeping an unusable one aside first);
// the system error of the write.
Result<void> save_accounts(AccountStore& store);

// Keeps the first 4 of `accounts`, makes them the store's and saves.
Result<void> set_accounts(AccountStore& store, std::vector<Account> accounts);

// The enabled accounts, in file order, pointing into the store.
std::vector<const Account*> enabled_accounts(const AccountStore& store);

// Distinct ports (an account's own, else kFirstDevToolsPort + index, one
// more while taken); no publisher among the disabled; the first enabled
// account publishes when nobody does.
void normalize_accounts(std::vector<Account>& accounts);

// The folder that holds the default profile folders:
// <user profile>/.quelvane_profiles.
std::filesystem::path default_profiles_folder();

// profile_dir when set, else default_profiles_folder() / profile_folder_name
// of the name (of the login when the name is empty).
std::filesystem::path account_profile_dir(const Account& account);

// Trimmed, every character that is not a Unicode letter or digit or "-"
// replaced by "_"; "conta" when nothing is left.
std::string profile_folder_name(const std::string& text);

// The name, else the login, else "porta <port>".
std::string account_label(const Account& account);

// True only for "socket".
bool is_socket_method(const std::string& text);

// Whether rows_to_accounts saves `row`: it is active, or has a name or a
// login (white space alone counts as none).
bool row_is_kept(const AccountRow& row);

// The name `row` is saved under: its trimmed name, else "Account {number}"
// (`number` counts grid rows from 1, skipped ones included).
std::string row_account_name(const AccountRow& row, std::size_t number);

// Checks the grid and gives the account objects to save, or the first
// row's error: "Row {}: the port must be a number." (digits only, 1 to
// 65535), "Row {}: port {} is already in use. Each window needs its own."
// or "Row {}: the name '{}' is already in use. Each account needs its own."
Result<std::vector<Json>> rows_to_accounts(const std::vector<AccountRow>& rows);

// Sets "publisher" on every object: the enabled ones named in `names`, or
// when none matches, the first enabled one.
void mark_publishers(std::vector<Json>& objects, const std::vector<std::string>& names);

// Sets "post_method": "socket" when `socket_by_name` maps the object's name
// to true, else "screen".
void apply_post_methods(std::vector<Json>& objects, const std::map<std::string, bool>& socket_by_name);

}  // namespace qv::config
