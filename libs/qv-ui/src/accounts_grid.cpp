// The accounts blocks of the Settings window, as drawn.
#include "qv/ui/accounts_grid.hpp"

#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "qv/ui/styled_text.hpp"
#include "qv/ui/visuals.hpp"
#include "qv/ui/widget_probe.hpp"
#include "settings_blocks.hpp"

namespace qv::ui {
namespace look = settings_look;

namespace {

constexpr const char* kAccountsHelp =
    "The same accounts for every app. Each one opens its own Chrome window, with its own profile and port; the "
    "profile keeps the session logged in. Beaconer uses the first active account.";
constexpr const char* kLoginHint = "name@example.com";
constexpr float kPostingBoxWidth = 200.0f;
constexpr float kMethodWidth = 120.0f;
constexpr const char* kMethodWords[] = {"Screen", "WebSocket"};

// The six lines under the posting grid; each one after the first starts
// with 21 spaces, as the block has always shown them.
std::string posting_help() {
  const char* lines[] = {
      "Every window searches. WebSocket posts on the game's own chat connection, exactly as the game does;",
      "Screen clicks in the game window (it needs the calibration in Chat options). WebSocket accounts post",
      "first, each taking the newest house waiting, and an address is never posted twice. A house that no",
      "WebSocket account could post (chat closed even after one reload) goes to the Screen accounts, and to",
      "the WebSocket accounts' own screen when the calibration is complete. Houses found more than a minute",
      "ago are not posted. The first checked account manages the chat (creates it, invites, removes).",
  };
  std::string text = lines[0];
  for (std::size_t i = 1; i < std::size(lines); ++i) text += "\n" + std::string(21, ' ') + lines[i];
  return text;
}

const char* method_word(PostMethod method) { return kMethodWords[method == PostMethod::WebSocket ? 1 : 0]; }

}  // namespace

void accounts_section(AccountGrid& grid) {
  look::title("Accounts");
  look::help(kAccountsHelp, "accounts help");
  look::space(6);
  accounts_grid(grid);
}

void accounts_grid(AccountGrid& grid) {
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4, 2));  // 8 px between columns, 4 between rows
  if (!ImGui::BeginTable("##accounts_grid", 5, ImGuiTableFlags_SizingFixedFit)) {
    ImGui::PopStyleVar();
    return;
  }
  ImGui::TableNextRow();
  for (const char* heading : {"Active", "Name", "User (e-mail)", "Password", "Port"}) {
    ImGui::TableNextColumn();
    styled_text(heading, palette::kLiveProgress, look::kColumnTitle, fmt::format("{}##heading", heading));
  }
  for (std::size_t i = 0; i < grid.size(); ++i) {
    config::AccountRow& row = grid[i].account;
    const std::size_t n = i + 1;
    ImGui::PushID(int(i));
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    look::check_box("##active", row.enabled, fmt::format("Active##row{}", n));
    ImGui::TableNextColumn();
    look::text_box("##name", fmt::format("Account {}", n).c_str(), row.name, 140, fmt::format("Name##row{}", n));
    ImGui::TableNextColumn();
    look::text_box("##login", kLoginHint, row.login, 230, fmt::format("User##row{}", n));
    ImGui::TableNextColumn();
    // The probe shows the password's length only: its file is no place for it.
    const std::string masked(row.password.size(), '*');
    look::text_box("##password", "", row.password, 160, fmt::format("Password##row{}", n),
                   ImGuiInputTextFlags_Password, &masked);
    ImGui::TableNextColumn();
    look::text_box("##port", "", row.port, 65, fmt::format("Port##row{}", n));
    ImGui::PopID();
  }
  ImGui::EndTable();
  ImGui::PopStyleVar();
}

void posting_accounts_section(const std::vector<PostingAccount>& accounts, AccountGrid& grid) {
  look::title("Chat");
  look::space(6);
  styled_text("Accounts that post, and how", palette::kText);
  posting_accounts_grid(accounts, grid);
  look::help(posting_help(), "posting help");
}

void posting_accounts_grid(const std::vector<PostingAccount>& accounts, AccountGrid& grid) {
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 2));  // 16 px between columns, 4 between rows
  if (!ImGui::BeginTable("##posting_grid", 2, ImGuiTableFlags_SizingFixedFit)) {
    ImGui::PopStyleVar();
    return;
  }
  const auto ticked = std::count_if(accounts.begin(), accounts.end(), [&](const auto& a) { return grid[a.row].posting; });
  for (const PostingAccount& account : accounts) {
    AccountGridRow& row = grid[account.row];
    // Ids follow the row, so a name being typed keeps the row's widgets.
    ImGui::PushID(int(account.row));
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    bool posts = row.posting;
    const float x = ImGui::GetCursorPosX();
    if (look::check_box(fmt::format("{}##posts", account.name).c_str(), posts, fmt::format("{}##posts", account.name),
                        account.name)) {
      // The last posting account cannot be unticked: some account must post.
      if (posts || ticked > 1) row.posting = posts;
    }
    ImGui::SameLine(x + kPostingBoxWidth);
    ImGui::Dummy(ImVec2(0, look::kBoxHeight));
    ImGui::TableNextColumn();
    post_method_combo(row.posting, account, row.method);
    ImGui::PopID();
  }
  ImGui::EndTable();
  ImGui::PopStyleVar();
}

bool post_method_combo(bool posts, const PostingAccount& account, PostMethod& method) {
  bool picked = false;
  ImGui::BeginDisabled(!posts);
  ImGui::SetNextItemWidth(kMethodWidth);
  if (ImGui::BeginCombo("##method", method_word(method))) {
    // post_method_choices: the two entries, in this order.
    for (const PostMethod choice : {PostMethod::Screen, PostMethod::WebSocket}) {
      if (ImGui::Selectable(method_word(choice), choice == method)) {
        method = choice;
        picked = true;
      }
      probe_item(fmt::format("{}##choice", method_word(choice)), method_word(choice), palette::kText);
    }
    ImGui::EndCombo();
  }
  // Noted after the list: ending it makes the drop-down the last item again.
  probe_item(fmt::format("{}##method", account.name), method_word(method), palette::kText);
  ImGui::EndDisabled();
  return picked;
}

}  // namespace qv::ui
