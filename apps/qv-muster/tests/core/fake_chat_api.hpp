// An in-memory chat service behind ChatApi, for the chat administration's
// unit tests: chats by url with their members, bans and messages, the
// page's own user, a record of every call, and failures scripted per call.
// Header-only, so that only the tests that include it compile it. Safe to
// call from several threads at once (one mutex guards everything).
#pragma once
#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qv/game/chat_api.hpp"

namespace qv::muster::testing {

struct FakeChat {
  std::string name{};
  std::vector<game::ChatMemberInfo> members{};
  std::vector<game::BannedUser> bans{};
  std::vector<game::ChatMessageInfo> messages{};
};

class FakeChatApi : public game::ChatApi {
 public:
  // One call as the fake saw it. `args` holds the operation's other
  // arguments as texts: the name, the ids of an invitation, the user id
  // and description of a ban, a message id in decimal.
  struct Call {
    std::string op;  // "find_by_name", "create", ..., "unban"
    std::string url;
    std::vector<std::string> args;
  };
  // Answers an error for a call that should fail (the call is recorded and
  // changes nothing), nothing for one that should go through. Runs under
  // the fake's mutex, so it must not call the fake.
  using Fault = std::function<std::optional<game::ChatApiError>(const Call&)>;

  explicit FakeChatApi(std::string own_user = "me") : own_user_(std::move(own_user)) {}

  void add_chat(const std::string& url, FakeChat chat) {
    std::lock_guard lock(mutex_);
    chats_[url] = std::move(chat);
  }
  std::optional<FakeChat> chat(const std::string& url) const {
    std::lock_guard lock(mutex_);
    const auto it = chats_.find(url);
    return it == chats_.end() ? std::nullopt : std::optional(it->second);
  }
  void set_fault(Fault fault) {
    std::lock_guard lock(mutex_);
    fault_ = std::move(fault);
  }
  std::vector<Call> calls(const std::string& op = "") const {
    std::lock_guard lock(mutex_);
    std::vector<Call> out;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out),
                 [&](const Call& c) { return op.empty() || c.op == op; });
    return out;
  }

  game::ChatResult<bool> find_by_name(const std::string& name) override {
    std::lock_guard lock(mutex_);
    if (auto error = record({"find_by_name", "", {name}})) return tl::unexpected(*error);
    return std::any_of(chats_.begin(), chats_.end(),
                       [&](const auto& entry) { return folded(entry.second.name) == folded(name); });
  }
  game::ChatResult<std::string> create(const std::string& name) override {
    std::lock_guard lock(mutex_);
    if (auto error = record({"create", "", {name}})) return tl::unexpected(*error);
    const std::string url = fmt::format("fake_channel_{}", chats_.size() + 1);
    chats_[url] = FakeChat{.name = name, .members = {{own_user_, own_user_, std::nullopt, true}}};
    return url;
  }
  game::ChatResult<void> delete_chat(const std::string& url) override {
    std::lock_guard lock(mutex_);
    if (auto error = record({"delete_chat", url, {}})) return tl::unexpected(*error);
    if (chats_.erase(url) == 0) return tl::unexpected(no_such_chat());
    return {};
  }
  game::ChatResult<game::MemberList> members(const std::string& url) override {
    std::lock_guard lock(mutex_);
    if (auto error = record({"members", url, {}})) return tl::unexpected(*error);
    const FakeChat* chat = find(url);
    if (!chat) return tl::unexpected(no_such_chat());
    return game::MemberList{.own_user = own_user_, .members = chat->members};
  }
  game::ChatResult<std::vector<game::BannedUser>> banned_list(const std::string& url) override {
    std::lock_guard lock(mutex_);
    if (auto error = record({"banned_list", url, {}})) return tl::unexpected(*error);
    const FakeChat* chat = find(url);
    if (!chat) return tl::unexpected(no_such_chat());
    return chat->bans;
  }
  game::ChatResult<std::vector<game::ChatMessageInfo>> messages(const std::string& url) override {
    std::lock_guard lock(mutex_);
    if (auto error = record({"messages", url, {}})) return tl::unexpected(*error);
    const FakeChat* chat = find(url);
    if (!chat) return tl::unexpected(no_such_chat());
    return chat->messages;
  }
  game::ChatResult<void> delete_message(const std::string& url, std::int64_t message_id) override {
    std::lock_guard lock(mutex_);
    if (auto error = record({"delete_message", url, {std::to_string(message_id)}})) return tl::unexpected(*error);
    FakeChat* chat = find(url);
    if (!chat) return tl::unexpected(no_such_chat());
    std::erase_if(chat->messages, [&](const game::ChatMessageInfo& m) { return m.message_id == message_id; });
    return {};
  }
  game::ChatResult<std::uint64_t> send_via_socket(const std::string& url, const std::string& text) override {
    std::lock_guard lock(mutex_);
    if (auto error = record({"send_via_socket", url, {text}})) return tl::unexpected(*error);
    FakeChat* chat = find(url);
    if (!chat) return tl::unexpected(no_such_chat());
    const auto id = static_cast<std::int64_t>(++last_message_id_);
    chat->messages.push_back({id, own_user_, own_user_});
    return static_cast<std::uint64_t>(id);
  }
  game::ChatResult<void> invite(const std::string& url, const std::vector<std::string>& user_ids) override {
    std::lock_guard lock(mutex_);
    if (auto error = record({"invite", url, user_ids})) return tl::unexpected(*error);
    FakeChat* chat = find(url);
    if (!chat) return tl::unexpected(no_such_chat());
    for (const std::string& id : user_ids) {
      if (!member(*chat, id)) chat->members.push_back({id, id, std::nullopt, false});
    }
    return {};
  }
  game::ChatResult<void> ban(const std::string& url, const std::string& user_id,
                             const std::string& description) override {
    std::lock_guard lock(mutex_);
    if (auto error = record({"ban", url, {user_id, description}})) return tl::unexpected(*error);
    FakeChat* chat = find(url);
    if (!chat) return tl::unexpected(no_such_chat());
    std::erase_if(chat->members, [&](const game::ChatMemberInfo& m) { return m.user_id == user_id; });
    std::erase_if(chat->bans, [&](const game::BannedUser& b) { return b.user_id == user_id; });
    chat->bans.push_back({user_id, description});
    return {};
  }
  game::ChatResult<void> unban(const std::string& url, const std::string& user_id) override {
    std::lock_guard lock(mutex_);
    if (auto error = record({"unban", url, {user_id}})) return tl::unexpected(*error);
    FakeChat* chat = find(url);
    if (!chat) return tl::unexpected(no_such_chat());
    std::erase_if(chat->bans, [&](const game::BannedUser& b) { return b.user_id == user_id; });
    return {};
  }

 private:
  static std::string folded(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    const auto last = text.find_last_not_of(" \t\r\n");
    text = first == std::string::npos ? "" : text.substr(first, last - first + 1);
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }
  static game::ChatApiError no_such_chat() { return {"Channel not found (code 400201)", true}; }
  static bool member(const FakeChat& chat, const std::string& id) {
    return std::any_of(chat.members.begin(), chat.members.end(),
                       [&](const game::ChatMemberInfo& m) { return m.user_id == id; });
  }

  // Requires: mutex_ held. Records the call; the scripted error, if any.
  std::optional<game::ChatApiError> record(Call call) {
    calls_.push_back(call);
    return fault_ ? fault_(calls_.back()) : std::nullopt;
  }
  FakeChat* find(const std::string& url) {
    const auto it = chats_.find(url);
    return it == chats_.end() ? nullptr : &it->second;
  }

  // Constant after construction.
  const std::string own_user_;
  mutable std::mutex mutex_;
  // Guarded by mutex_.
  std::map<std::string, FakeChat> chats_;
  std::vector<Call> calls_;
  Fault fault_;
  std::uint64_t last_message_id_ = 1000;
};

}  // namespace qv::muster::testing
