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

#include "app/ui_event.hpp"
#include "search/auto_search.hpp"
#include "search/search_context.hpp"
#include "search/search_options.hpp"

namespace qv::muster {

struct AutoSearchJob {
  UiEventSink sink;
  std::uint64_t run = 0;  // the run's number, echoed in its end event
  SearchOptions options;
  std::shared_ptr<SearchContext> context;
  // Posts the welcome message before the search (none: nothing to post).
  std::function<void()> welcome;
  // The houses chat's upkeep beside the search (none: no upkeep).
  ChatUpkeepLoop chat_upkeep;
};

// The sink a SearchContext reports through: each SweepEvent, unchanged,
// as UiEvent::AutoSearch.
SweepEventSink auto_search_event_sink(UiEventSink sink);

void auto_search_task(const AutoSearchJob& job);

}  // namespace qv::muster
