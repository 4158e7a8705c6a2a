#include "publishing/chat_upkeep.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <unordered_set>

namespace qv::muster {
namespace {

using game::ChatApi;
using game::ChatMemberInfo;
using namespace std::chrono_literals;

// Pause between unbans, invitation batches and halves, and before each
// removal.
constexpr Millis kStepPause = 550ms;
constexpr std::size_t kInviteBatch = 50;

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

bool is_member(const std::vector<ChatMemberInfo>& members, const std::string& user_id) {
  return std::any_of(members.begin(), members.end(), [&](const ChatMemberInfo& m) { return m.user_id == user_id; });
}

const std::string& shown_name(const std::string& nickname, const std::string& user_id) {
  return nickname.empty() ? user_id : nickname;
}

bool asks_to_slow_down(const std::string& message) {
  return message.find("500910") != std::string::npos || message.find("Too many requests") != std::string::npos;
}

// Steps 7.1 to 7.3: drops the ids the check itself banned for posting and
// lifts every other ban of an id due for an invitation.
void clear_bans_of_invitees(ChatApi& api, const std::string& url, std::vector<std::string>& to_invite,
                            ChatCheckReport& report, Clock& clock) {
  const auto banned = api.banned_list(url);  // unreadable: nobody counts as banned
  if (!banned) return;
  auto ban_of = [&](const std::string& id) -> const game::BannedUser* {
    const auto it =
        std::find_if(banned->begin(), banned->end(), [&](const game::BannedUser& b) { return b.user_id == id; });
    return it == banned->end() ? nullptr : &*it;
  };
  std::erase_if(to_invite, [&](const std::string& id) {
    const auto* ban = ban_of(id);
    return ban && ban->description == kPostingBanDescription;
  });
  for (const std::string& id : to_invite) {
    if (!ban_of(id)) continue;
    if (auto done = api.unban(url, id); !done) {
      report.errors.push_back(fmt::format("{}: {}", id, done.error().message));
    }
    clock.sleep_for(kStepPause);
  }
}

}  // namespace

std::string ChatCheckReport::summary() const {
  std::string text = fmt::format("{} member(s), {} invited, {} removed", member_count, invited, removed.size());
  if (!removed.empty()) text += fmt::format(" ({})", fmt::join(removed, ", "));
  if (deleted != 0) text += fmt::format(", {} message(s) from outside the app deleted", deleted);
  if (!errors.empty()) text += fmt::format("; {} error(s): {}", errors.size(), fmt::join(errors, "; "));
  return text;
}

RosterPlan plan_roster_changes(const ChatOptions& options, const std::string& own_user,
                               const std::vector<ChatMemberInfo>& members,
                               const std::vector<std::string>& own_accounts) {
  RosterPlan plan;
  for (const ChatMember& player : options.players) {
    if (!is_member(members, player.account)) plan.to_invite.push_back(player.account);
  }
  for (const std::string& account : own_accounts) {
    if (account.empty() || account == own_user || is_member(members, account) || contains(plan.to_invite, account)) {
      continue;
    }
    plan.to_invite.push_back(account);
  }
  if (!options.cleanup || (options.players.empty() && options.clans.empty())) return plan;

  std::unordered_set<std::string> allowed(own_accounts.begin(), own_accounts.end());
  allowed.insert(options.app_accounts.begin(), options.app_accounts.end());
  for (const ChatMember& player : options.players) allowed.insert(player.account);
  std::set<std::int64_t> admitted_clans;
  for (const ChatClan& clan : options.clans) admitted_clans.insert(clan.id);

  auto may_be_removed = [&](const ChatMemberInfo& m) {
    return m.user_id != own_user && !m.is_operator && !allowed.contains(m.user_id) &&
           !(m.clan_id && admitted_clans.contains(*m.clan_id));
  };
  std::copy_if(members.begin(), members.end(), std::back_inserter(plan.to_remove), may_be_removed);
  return plan;
}

OutsidePosts find_outside_posts(const std::string& own_user, const std::vector<ChatMemberInfo>& members,
                                const std::vector<game::ChatMessageInfo>& messages,
                                const std::vector<std::string>& allowed_senders) {
  OutsidePosts posts;
  std::unordered_set<std::string> seen;
  for (const game::ChatMessageInfo& message : messages) {
    if (message.user_id == own_user || contains(allowed_senders, message.user_id)) continue;
    posts.messages.push_back(message);
    if (!seen.insert(message.user_id).second) continue;
    const bool operator_member = std::any_of(members.begin(), members.end(), [&](const ChatMemberInfo& m) {
      return m.user_id == message.user_id && m.is_operator;
    });
    if (!operator_member) posts.senders.push_back(OutsideSender{message.user_id, message.nickname});
  }
  return posts;
}

bool invite_in_halves(ChatApi& api, const std::string& url, const std::vector<std::string>& ids,
                      ChatCheckReport& report, Clock& clock, RefusedInvites& refused) {
  const auto done = api.invite(url, ids);
  if (done) {
    report.invited += ids.size();
    return true;
  }
  const game::ChatApiError& error = done.error();
  if (asks_to_slow_down(error.message)) {
    report.errors.push_back(fmt::format(
        "invite: the chat server asked to slow down; the remaining invites go in the next check ({})", error.message));
    return false;
  }
  if (!error.refused) {
    report.errors.push_back(fmt::format("invite: {}", error.message));
    return true;
  }
  if (ids.size() == 1) {
    refused.record(ids.front(), clock.now());
    report.errors.push_back(fmt::format("{}: {}", ids.front(), error.message));
    return true;
  }
  const auto middle = ids.begin() + static_cast<std::ptrdiff_t>(ids.size() / 2);
  clock.sleep_for(kStepPause);
  if (!invite_in_halves(api, url, {ids.begin(), middle}, report, clock, refused)) return false;
  clock.sleep_for(kStepPause);
  return invite_in_halves(api, url, {middle, ids.end()}, report, clock, refused);
}

game::ChatResult<ChatCheckReport> check_houses_chat(ChatApi& api, const std::string& url, const ChatOptions& options,
                                                    const std::vector<std::string>& own_accounts, Clock& clock,
                                                    RefusedInvites& refused) {
  // 1. The members; nothing is changed when they cannot be read.
  auto listed = api.members(url);
  if (!listed) return tl::unexpected(listed.error());
  const std::string& own_user = listed->own_user;
  const std::vector<ChatMemberInfo>& members = listed->members;
  const bool is_operator = std::any_of(members.begin(), members.end(),
                                       [&](const ChatMemberInfo& m) { return m.user_id == own_user && m.is_operator; });
  ChatCheckReport report;
  std::uint64_t removed_members = 0;
  std::unordered_set<std::string> banned_now;

  // 2. Outside messages are deleted and their senders banned, one after the
  // other without a pause (the page's request limit bounds them).
  if (is_operator && options.only_app_messages) {
    std::vector<std::string> allowed = options.app_accounts;
    allowed.insert(allowed.end(), own_accounts.begin(), own_accounts.end());
    if (auto messages = api.messages(url); !messages) {
      report.errors.push_back(fmt::format("reading messages: {}", messages.error().message));
    } else {
      const OutsidePosts posts = find_outside_posts(own_user, members, *messages, allowed);
      for (const game::ChatMessageInfo& message : posts.messages) {
        if (auto done = api.delete_message(url, message.message_id); done) {
          ++report.deleted;
        } else {
          report.errors.push_back(
              fmt::format("message from {}: {}", shown_name(message.nickname, message.user_id), done.error().message));
        }
      }
      for (const OutsideSender& sender : posts.senders) {
        const std::string& name = shown_name(sender.nickname, sender.user_id);
        if (auto done = api.ban(url, sender.user_id, kPostingBanDescription); done) {
          report.removed.push_back(fmt::format("{} (posted)", name));
          if (is_member(members, sender.user_id)) ++removed_members;
        } else {
          report.errors.push_back(fmt::format("{}: {}", name, done.error().message));
        }
        banned_now.insert(sender.user_id);
      }
    }
  }

  // 3 and 4. Who to invite and who to remove; those just banned are gone.
  RosterPlan plan = plan_roster_changes(options, own_user, members, own_accounts);
  std::erase_if(plan.to_remove, [&](const ChatMemberInfo& m) { return banned_now.contains(m.user_id); });

  // 5. Only an operator can remove anyone.
  if (!is_operator) {
    if (!plan.to_remove.empty() || options.only_app_messages) {
      report.errors.push_back(
          "the posting account is not an operator of this chat, so it cannot remove anyone: generate a new chat "
          "(Chat options) with the account that posts now");
    }
    plan.to_remove.clear();
  }

  // 6. Nobody just banned, and nobody refused in the last 6 hours.
  const auto now = clock.now();
  std::erase_if(plan.to_invite,
                [&](const std::string& id) { return banned_now.contains(id) || refused.holds(id, now); });

  // 7. Bans of the invitees.
  if (!plan.to_invite.empty()) clear_bans_of_invitees(api, url, plan.to_invite, report, clock);

  // 8. Invitations in batches of 50.
  for (std::size_t start = 0; start < plan.to_invite.size(); start += kInviteBatch) {
    if (start > 0) clock.sleep_for(kStepPause);
    const auto first = plan.to_invite.begin() + static_cast<std::ptrdiff_t>(start);
    const auto last =
        plan.to_invite.begin() + static_cast<std::ptrdiff_t>(std::min(start + kInviteBatch, plan.to_invite.size()));
    if (!invite_in_halves(api, url, {first, last}, report, clock, refused)) break;
  }

  // 9. Removals.
  for (const ChatMemberInfo& member : plan.to_remove) {
    clock.sleep_for(kStepPause);
    const std::string& name = shown_name(member.nickname, member.user_id);
    if (auto done = api.ban(url, member.user_id, ""); done) {
      report.removed.push_back(name);
      ++removed_members;
    } else {
      report.errors.push_back(fmt::format("{}: {}", name, done.error().message));
    }
  }

  // 10. The member count after the check.
  const std::uint64_t grown = members.size() + report.invited;
  report.member_count = grown > removed_members ? grown - removed_members : 0;
  return report;
}

}  // namespace qv::muster
