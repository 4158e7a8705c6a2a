// Stand-ins for the posting window of the chat jobs: a ChatWorkWindow over
// the in-memory FakeChatApi and a scripted game transport, and a reader of
// what the jobs sent over the UI event channel. Header-only.
#pragma once
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../core/fake_chat_api.hpp"
#include "app/ui_event.hpp"
#include "publishing/chat_work_window.hpp"
#include "qv/codec/records.hpp"

namespace qv::muster::testing {

// Answers each request by the script (an error when there is none) and
// records it.
class ScriptedTransport : public game::GameTransport {
 public:
  struct Sent {
    codec::Int route = 0;
    std::vector<std::int64_t> ids;
    std::optional<std::string> endpoint;
  };
  using Script = std::function<game::TransportResult(const Sent&)>;

  void set_script(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
  }
  std::vector<Sent> sent(std::optional<codec::Int> route = std::nullopt) const {
    std::lock_guard lock(mutex_);
    std::vector<Sent> out;
    for (const auto& s : sent_) {
      if (!route || s.route == *route) out.push_back(s);
    }
    return out;
  }

  game::TransportResult request(codec::Int route, const codec::PackValue& payload,
                                const std::optional<std::string>& endpoint, bool, std::chrono::nanoseconds) override {
    Sent sent{route, {}, endpoint};
    if (const auto* outer = payload.if_array(); outer && !outer->empty()) {
      if (const auto* ids = outer->front().if_array()) {
        for (const auto& id : *ids) {
          if (const auto* n = id.if_int()) sent.ids.push_back(std::int64_t(*n));
        }
      }
    }
    Script script;
    {
      std::lock_guard lock(mutex_);
      sent_.push_back(sent);
      script = script_;
    }
    if (!script) return tl::unexpected(game::TransportError{"no answer", true});
    return script(sent);
  }
  std::string page_problem() override { return {}; }
  bool is_busy() override { return false; }

 private:
  mutable std::mutex mutex_;
  Script script_;
  std::vector<Sent> sent_;
};

inline game::TransportResult reply_of(const codec::Bytes& answer) {
  game::TransportReply reply;
  reply.answer_size = answer.size();
  reply.records = codec::split_frames(answer);
  return reply;
}

class FakeChatWindow : public ChatWorkWindow {
 public:
  explicit FakeChatWindow(std::string label = "Account 1") : label_(std::move(label)) {}

  std::string label() const override { return label_; }
  bool is_ready() const override { return ready; }
  bool is_busy() const override { return busy; }
  std::optional<std::string> chat_user_of_window() override { return chat_user; }
  game::ChatApi& chat_api() override { return api; }
  game::ChatResult<std::string> find_chat(const std::string& name) override {
    const auto it = chats_by_name.find(name);
    if (it == chats_by_name.end()) {
      return tl::unexpected(game::ChatApiError{fmt::format("this account is not in any chat named '{}'", name), true});
    }
    return it->second;
  }
  void refresh_chat_session() override { ++session_refreshes; }
  std::shared_ptr<game::GameTransport> transport() override { return page; }

  FakeChatApi api;
  std::shared_ptr<ScriptedTransport> page = std::make_shared<ScriptedTransport>();
  std::map<std::string, std::string> chats_by_name;
  std::optional<std::string> chat_user;
  bool ready = true;
  bool busy = false;
  int session_refreshes = 0;

 private:
  std::string label_;
};

// Everything a job sent, in order.
inline std::vector<UiEvent> drain(const UiEventSink& sink) {
  std::vector<UiEvent> out;
  while (auto event = sink.channel->try_receive()) out.push_back(std::move(*event));
  return out;
}

inline std::vector<std::string> log_texts(const std::vector<UiEvent>& events) {
  std::vector<std::string> out;
  for (const auto& event : events) {
    if (const auto* log = std::get_if<UiEvent::Log>(&event.kind)) out.push_back(log->text);
  }
  return out;
}

template <class T>
std::vector<T> chat_events(const std::vector<UiEvent>& events) {
  std::vector<T> out;
  for (const auto& event : events) {
    if (const auto* chat = std::get_if<UiEvent::ChatOptions>(&event.kind)) {
      if (const auto* e = std::get_if<T>(&chat->event.kind)) out.push_back(*e);
    }
  }
  return out;
}

inline UiEventSink test_sink() { return UiEventSink{UiEventChannel::create(), {}}; }

}  // namespace qv::muster::testing
