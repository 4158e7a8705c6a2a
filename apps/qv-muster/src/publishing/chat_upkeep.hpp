// The check that brings one houses chat in line with its ChatOptions:
// admitted players and the program's own accounts are invited, members who
// are neither are removed (when cleanup is on), and, when only the
// program's accounts may post, every other message is deleted and its
// sender banned.
//
// A removal is a ban of 86400 s. Users the check banned for posting carry
// kPostingBanDescription in the chat's banned list and stay out of later
// invitations while that ban stands; users banned any other way who are due
// for an invitation are unbanned first. Pauses of 550 ms between unbans,
// invitation batches and halves, and before each removal keep the check
// under the chat service's request rate; they go through the Clock.
//
// Threads: a check runs on one worker thread and blocks in its waits and in
// ChatApi calls. Checks running at once share only the RefusedInvites table.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "publishing/chat_options.hpp"
#include "publishing/refused_invites.hpp"
#include "qv/base/clock.hpp"
#include "qv/game/chat_api.hpp"

namespace qv::muster {

// The ban description of outside posters; it also marks, in the banned
// list, the users the check itself banned for posting.
inline constexpr const char* kPostingBanDescription = "qvtools: posted in the houses chat";

// What one check did.
struct ChatCheckReport {
  std::vector<std::string> removed;  // shown names of those removed or banned, in order
  std::vector<std::string> errors;   // in the order they happened
  std::uint64_t member_count = 0;    // the chat's member count after the check
  std::uint64_t invited = 0;         // ids invited with success
  std::uint64_t deleted = 0;         // outside messages deleted

  // "{members} member(s), {invited} invited, {removed} removed", then
  // " ({names})", ", {deleted} message(s) from outside the app deleted" and
  // "; {n} error(s): {errors}" when there is something to tell.
  std::string summary() const;
};

// Who the check invites and who it removes.
struct RosterPlan {
  std::vector<std::string> to_invite;           // user ids, in order
  std::vector<game::ChatMemberInfo> to_remove;  // in the members' order
};

// One sender whose messages came from outside the program.
struct OutsideSender {
  std::string user_id;
  std::string nickname;  // of the sender's first message; may be empty
};

// The outside messages of a chat and the senders to ban.
struct OutsidePosts {
  std::vector<game::ChatMessageInfo> messages;  // to delete, in order
  std::vector<OutsideSender> senders;           // to ban, in the order of their first message
};

// to_invite: every listed player who is not a member, then every entry of
// `own_accounts` that is not empty, not `own_user`, not a member and not
// yet planned. to_remove, only with cleanup on and a player or clan listed:
// every member that is not `own_user`, not an operator, not an allowed
// account (`own_accounts`, app_accounts, the listed players) and not of a
// listed clan (no clan id counts as no listed clan).
RosterPlan plan_roster_changes(const ChatOptions& options, const std::string& own_user,
                               const std::vector<game::ChatMemberInfo>& members,
                               const std::vector<std::string>& own_accounts);

// A message is from outside when its sender is neither `own_user` nor one
// of `allowed_senders`. Every sender of such a message is to be banned,
// except members who are operators.
OutsidePosts find_outside_posts(const std::string& own_user, const std::vector<game::ChatMemberInfo>& members,
                                const std::vector<game::ChatMessageInfo>& messages,
                                const std::vector<std::string>& allowed_senders);

// Invites `ids` (at most 50) into the chat at `url`. A batch the service
// refuses is split in halves, 550 ms apart, until each refused id stands
// alone; such an id is recorded in `refused` and reported once, the others
// are invited. Returns false (stop inviting) when the service asked to slow
// down ("500910" or "Too many requests" in its message), true otherwise.
bool invite_in_halves(game::ChatApi& api, const std::string& url, const std::vector<std::string>& ids,
                      ChatCheckReport& report, Clock& clock = system_clock(),
                      RefusedInvites& refused = refused_invites());

// Checks the chat at `url`. `own_accounts` are further chat users of the
// program's own accounts (invited, never treated as outsiders). The only
// error returned is a failure to read the members, in which case nothing
// was changed; every later failure becomes a line of the report's errors
// and the check goes on.
game::ChatResult<ChatCheckReport> check_houses_chat(game::ChatApi& api, const std::string& url,
                                                    const ChatOptions& options,
                                                    const std::vector<std::string>& own_accounts,
                                                    Clock& clock = system_clock(),
                                                    RefusedInvites& refused = refused_invites());

}  // namespace qv::muster
