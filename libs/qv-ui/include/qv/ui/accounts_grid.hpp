// The accounts blocks of the Settings window: the grid of the four shared
// game accounts (the General tab) and the accounts that post found houses,
// with how each posts (the application's tab); and the readers of account
// objects that the window applies to the accounts file.
//
// While the window is open each row owns its posting mark and its post
// method, so renaming an account or typing a port half-way loses neither;
// they become names only at Save (posting_choice), which is why Save
// refuses two accounts of one name. The drawing functions run on the GUI
// thread inside a window of the current toolkit context and edit the rows
// in place; everything else is pure.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qv/config/accounts.hpp"
#include "qv/config/json_values.hpp"

namespace qv::ui {

// How a posting account posts. In the accounts file: "post_method" "screen"
// or "socket".
enum class PostMethod : std::uint8_t { Screen = 0, WebSocket = 1 };

// One row of the grid with what the application's tab says about it.
struct AccountGridRow {
  config::AccountRow account;
  bool posting = false;                    // ticked as posting
  PostMethod method = PostMethod::Screen;  // kept while the row does not post
};

// Always exactly four rows: the first four accounts of the file, in order.
using AccountGrid = std::array<AccountGridRow, config::kMaxAccounts>;

// [Readers of account objects]

// null gives "", a text itself, anything else its compact JSON text.
std::string settings_value_text(const config::Json& value);

// "name" when it is a text.
std::optional<std::string> account_name(const config::Json& account);

// In list order, the names of the accounts whose "enabled" is the JSON
// boolean true and whose "name" is a text.
std::vector<std::string> enabled_account_names(const std::vector<config::Json>& accounts);

// In list order, the names (as settings_value_text) of the accounts that
// have a "name" and whose "publisher" is the JSON boolean true.
std::vector<std::string> publisher_account_names(const std::vector<config::Json>& accounts);

// Name (as settings_value_text) to post method of every account with a
// "name": WebSocket exactly when "post_method" is "socket". A later account
// of the same name replaces an earlier one.
std::map<std::string, PostMethod> post_methods_by_name(const std::vector<config::Json>& accounts);

// Removes every entry of `names` equal to `name`.
void remove_name(std::vector<std::string>& names, const std::string& name);

// [Rows]

// The row for the account `account` of the file at position `index`
// (0 to 3): its texts; its port, or 9222 + index when it has none, an empty
// one or exactly "0"; and "enabled" read as the accounts store reads it
// (absent or any true value is on), so that an account the program runs
// opens ticked.
config::AccountRow account_row_from_json(const config::Json& account, std::size_t index);

// A row without an account: empty, inactive, on port 9222 + index.
config::AccountRow empty_account_row(std::size_t index);

// The grid for the accounts of the file: row i from the i-th account when
// it is an object, else empty; each row posting when its account's
// "publisher" is true and posting through WebSocket when its "post_method"
// is "socket". Accounts after the fourth are not shown.
AccountGrid account_grid_from_json(const std::vector<config::Json>& accounts);

// The grid's rows as rows_to_accounts takes them.
std::vector<config::AccountRow> account_rows(const AccountGrid& grid);

// An active row as the next Save would name it.
struct PostingAccount {
  std::size_t row = 0;  // 0 to 3
  std::string name;
};

// The active rows that the next Save keeps, in row order, under the names
// it gives them. Ports play no part: a port being typed hides no account.
std::vector<PostingAccount> posting_accounts(const AccountGrid& grid);

// Keeps one account posting: when no row of `posting_accounts` is ticked,
// the first of them becomes the only posting row (none when there is no
// active row).
void repair_posting(AccountGrid& grid);

// What Save writes from the ticks: the names of the posting rows, and name
// to "posts through the socket" for every kept row (rows_to_accounts'
// names, for mark_publishers and apply_post_methods).
struct PostingChoice {
  std::vector<std::string> names;
  std::map<std::string, bool> socket_by_name;
};
PostingChoice posting_choice(const AccountGrid& grid);

// [Drawing]

// The General tab's block: title "Accounts", its help text, accounts_grid.
void accounts_section(AccountGrid& grid);

// Five columns ("Active", "Name", "User (e-mail)", "Password", "Port"),
// one line per row; the password is masked.
void accounts_grid(AccountGrid& grid);

// The application tab's block: title "Chat", "Accounts that post, and
// how", posting_accounts_grid and the help text. `accounts` is
// posting_accounts of the grid, taken after repair_posting.
void posting_accounts_section(const std::vector<PostingAccount>& accounts, AccountGrid& grid);

// One line per account: its posting tick (the last ticked account cannot be
// unticked) and its post method.
void posting_accounts_grid(const std::vector<PostingAccount>& accounts, AccountGrid& grid);

// The drop-down of one account's post method, "Screen" or "WebSocket",
// greyed while the account does not post. True when a method was picked.
bool post_method_combo(bool posts, const PostingAccount& account, PostMethod& method);

}  // namespace qv::ui
