// The contents of the "Chat options" window: the chat that receives the
// houses, generated names, the welcome message, how the houses reach the
// chat, the rules that keep it clean, and below them the players and
// clans list (roster_section).
//
// Both draw into the current window from the boxes they edit in place and
// a const view of the rest, and return the actions the user asked for,
// which the frame carries out right after the window. Every edit of a box
// raises one Apply in the frame its text changed. Each labelled widget is
// noted in the widget probe. GUI thread only.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "app/chat_options_actions.hpp"
#include "app/chat_options_state.hpp"

namespace qv::muster {

// What the window edits in place.
struct ChatOptionsFields {
  std::string& chat_name;
  // Its prefix, character set, "delete_previous", welcome text, "cleanup"
  // and "only_app_messages"; the lists only through actions.
  ChatOptions& options;
  std::string& length_text;
  std::string& hand_added_text;
  std::string& scan_realms_text;
  std::string& filter_text;
  std::optional<std::size_t>& roster_clan_selection;
  std::optional<std::size_t>& roster_player_selection;
  std::optional<std::size_t>& found_clan_selection;
  std::optional<std::size_t>& found_player_selection;
};

// What it only reads.
struct ChatOptionsView {
  const ChatOptionsState& state;
  const ChatOptionsSummary& summary;
};

std::vector<ChatOptionsAction> chat_options_window(ChatOptionsFields& fields, const ChatOptionsView& view);

// The players and clans list in two columns; appends its actions.
void roster_section(ChatOptionsFields& fields, const ChatOptionsView& view, std::vector<ChatOptionsAction>& actions);

// The fields of `state` and the chat name box.
ChatOptionsFields chat_options_fields(ChatOptionsState& state, std::string& chat_name);

// The status word beside the chat name box and its colour.
StatusLine chat_name_status(const std::string& chat_name, const ChatOptions& options);

}  // namespace qv::muster
