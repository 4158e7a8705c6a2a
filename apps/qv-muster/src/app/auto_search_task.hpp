// The worker of one auto search, as the window starts it.
//
// auto_search_task() holds the keep-awake counter for the whole run, posts
// the welcome message when the job has one, runs the search with the chat
// upkeep beside it and ends, whatever happened, with
// UiEvent::AutoSearchEnded naming the run. The context was marked running
// (SearchContext::begin_run) by the GUI before the worker was started.
//
// Threads: runs on its own worker thread; reports only through the sink.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "app/chat_options_state.hpp"
#include "app/ui_event.hpp"
#include "publishing/chat_work_window.hpp"
#include "search/auto_search.hpp"
#include "search/search_context.hpp"
#include "search/search_options.hpp"

namespace qv::muster {

struct AutoSearchJob {
  UiEventSink sink;
  std::uint64_t run = 0;  // the run's number, echoed in its end event
  SearchOptions options;
  std::shared_ptr<SearchContext> context;
  // The chat users of the posting windows after the first.
  std::vector<std::string> own_users;
  std::shared_ptr<SharedChatOptions> shared_chat_options;
  std::shared_ptr<std::mutex> chat_work_lock;
  std::shared_ptr<ChatWorkWindow> first_socket_window;   // none without a WebSocket posting window
  std::shared_ptr<ChatWorkWindow> first_posting_window;  // none without windows
  bool posting_windows_exist = false;
  bool chat_posting_at_start = false;  // the "Send to chat" switch when the search started
  // Posts the welcome message before the search (none: nothing to post).
  std::function<void()> welcome;
  // The houses chat's upkeep beside the search (none: no upkeep).
  ChatUpkeepLoop chat_upkeep;
};

// Fills welcome and chat_upkeep from the job's chat fields: with the chat
// switch on at the start, the welcome message through the first WebSocket
// window (or, without one, a log line saying why it is not posted); the
// upkeep through the first posting window whenever posting windows exist.
void attach_chat_work(AutoSearchJob& job, Clock& clock = system_clock());

// The sink a SearchContext reports through: each SweepEvent, unchanged,
// as UiEvent::AutoSearch.
SweepEventSink auto_search_event_sink(UiEventSink sink);

void auto_search_task(const AutoSearchJob& job);

}  // namespace qv::muster
