// The readers of account objects and the rows of the accounts grid.
#include <algorithm>

#include <fmt/format.h>

#include "qv/config/text.hpp"
#include "qv/ui/accounts_grid.hpp"

namespace qv::ui {
using config::Json;

namespace {

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool is_true(const Json* value) { return value != nullptr && value->is_boolean() && value->get<bool>(); }

std::string text_member(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value ? settings_value_text(*value) : std::string();
}

PostMethod method_of(const Json& account) {
  const Json* value = member(account, "post_method");
  return value && value->is_string() && config::is_socket_method(value->get<std::string>()) ? PostMethod::WebSocket
                                                                                           : PostMethod::Screen;
}

std::string default_port(std::size_t index) { return std::to_string(config::kFirstDevToolsPort + std::int64_t(index)); }

}  // namespace

std::string settings_value_text(const Json& value) { return config::json_text(value); }

std::optional<std::string> account_name(const Json& account) {
  const Json* name = member(account, "name");
  if (name == nullptr || !name->is_string()) return std::nullopt;
  return name->get<std::string>();
}

std::vector<std::string> enabled_account_names(const std::vector<Json>& accounts) {
  std::vector<std::string> names;
  for (const Json& account : accounts) {
    auto name = account_name(account);
    if (name && is_true(member(account, "enabled"))) names.push_back(std::move(*name));
  }
  return names;
}

std::vector<std::string> publisher_account_names(const std::vector<Json>& accounts) {
  std::vector<std::string> names;
  for (const Json& account : accounts) {
    const Json* name = member(account, "name");
    if (name && is_true(member(account, "publisher"))) names.push_back(settings_value_text(*name));
  }
  return names;
}

std::map<std::string, PostMethod> post_methods_by_name(const std::vector<Json>& accounts) {
  std::map<std::string, PostMethod> methods;
  for (const Json& account : accounts) {
    if (const Json* name = member(account, "name")) methods[settings_value_text(*name)] = method_of(account);
  }
  return methods;
}

void remove_name(std::vector<std::string>& names, const std::string& name) { std::erase(names, name); }

config::AccountRow account_row_from_json(const Json& account, std::size_t index) {
  config::AccountRow row;
  row.name = text_member(account, "name");
  row.login = text_member(account, "login");
  row.password = text_member(account, "password");
  row.port = text_member(account, "cdp_port");
  if (row.port.empty() || row.port == "0") row.port = default_port(index);
  row.enabled = config::json_flag(account, "enabled", true);
  row.source = account.is_object() ? account : Json::object();
  return row;
}

config::AccountRow empty_account_row(std::size_t index) {
  config::AccountRow row;
  row.port = default_port(index);
  row.enabled = false;
  row.source = Json::object();
  return row;
}

AccountGrid account_grid_from_json(const std::vector<Json>& accounts) {
  AccountGrid grid;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    if (i < accounts.size() && accounts[i].is_object()) {
      grid[i].account = account_row_from_json(accounts[i], i);
      grid[i].posting = is_true(member(accounts[i], "publisher"));
      grid[i].method = method_of(accounts[i]);
    } else {
      grid[i].account = empty_account_row(i);
    }
  }
  return grid;
}

std::vector<config::AccountRow> account_rows(const AccountGrid& grid) {
  std::vector<config::AccountRow> rows;
  for (const auto& row : grid) rows.push_back(row.account);
  return rows;
}

std::vector<PostingAccount> posting_accounts(const AccountGrid& grid) {
  std::vector<PostingAccount> accounts;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    const auto& row = grid[i].account;
    if (row.enabled && config::row_is_kept(row)) accounts.push_back({i, config::row_account_name(row, i + 1)});
  }
  return accounts;
}

void repair_posting(AccountGrid& grid) {
  const auto accounts = posting_accounts(grid);
  const bool any = std::any_of(accounts.begin(), accounts.end(), [&](const auto& a) { return grid[a.row].posting; });
  if (any) return;
  for (auto& row : grid) row.posting = false;
  if (!accounts.empty()) grid[accounts.front().row].posting = true;
}

PostingChoice posting_choice(const AccountGrid& grid) {
  PostingChoice choice;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    const auto& row = grid[i];
    if (!config::row_is_kept(row.account)) continue;
    const std::string name = config::row_account_name(row.account, i + 1);
    if (row.posting) choice.names.push_back(name);
    choice.socket_by_name[name] = row.method == PostMethod::WebSocket;
  }
  return choice;
}

}  // namespace qv::ui
