// The chat operations of one account window, run in its game page.
//
// PageChatApi implements ChatApi (chat_api.hpp) over the window's page
// connection: every operation but send_via_socket is one or more chat REST
// requests (run_chat_request) made by a page script with the page's chat
// session; send_via_socket writes a frame on the chat socket that the chat
// hook adopted. The window's ChatRestLimiter and ChatSendState are shared
// with its ChatPage (chat_page.hpp). Built once per window and kept for its
// whole life; any thread may call any operation at once.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "qv/base/clock.hpp"
#include "qv/game/chat_api.hpp"
#include "qv/game/chat_page.hpp"

namespace qv::game {

class TransportPage;

// What one chat REST request answered: the chat user the page made it as,
// and the answer's body (null when empty or not JSON).
struct ChatRestAnswer {
  std::string user;
  nlohmann::json body;
};

class PageChatApi : public ChatApi {
 public:
  // Pages a listing follows at most (members and bans).
  static constexpr int kMaxPages = 50;
  // User ids per invitation request.
  static constexpr std::size_t kInviteBatch = 50;

  PageChatApi(std::shared_ptr<TransportPage> page, std::shared_ptr<ChatRestLimiter> limiter,
              std::shared_ptr<ChatSendState> send_state, Clock& clock, std::string_view domain = kChatDomain);

  ChatResult<bool> find_by_name(const std::string& name) override;
  ChatResult<std::string> create(const std::string& name) override;
  ChatResult<void> delete_chat(const std::string& url) override;
  ChatResult<MemberList> members(const std::string& url) override;
  ChatResult<std::vector<BannedUser>> banned_list(const std::string& url) override;
  ChatResult<std::vector<ChatMessageInfo>> messages(const std::string& url) override;
  ChatResult<void> delete_message(const std::string& url, std::int64_t message_id) override;
  ChatResult<std::uint64_t> send_via_socket(const std::string& url, const std::string& text) override;
  ChatResult<void> invite(const std::string& url, const std::vector<std::string>& user_ids) override;
  ChatResult<void> ban(const std::string& url, const std::string& user_id, const std::string& description) override;
  ChatResult<void> unban(const std::string& url, const std::string& user_id) override;

 private:
  friend ChatResult<ChatRestAnswer> run_chat_request(PageChatApi& api, std::string_view method,
                                                     const std::string& path,
                                                     const std::optional<nlohmann::ordered_json>& body);

  // Constant after construction.
  const std::shared_ptr<TransportPage> page_;
  const std::shared_ptr<ChatRestLimiter> limiter_;
  const std::shared_ptr<ChatSendState> send_state_;
  Clock& clock_;
  const std::string rest_script_;
};

// One chat REST request through the page of `api`: a slot of the window's
// limiter, then the request script (20 s). `path` is below the REST base;
// "@@me@@" in the path or as a body string stands for the page's user.
ChatResult<ChatRestAnswer> run_chat_request(PageChatApi& api, std::string_view method, const std::string& path,
                                            const std::optional<nlohmann::ordered_json>& body = std::nullopt);

}  // namespace qv::game
