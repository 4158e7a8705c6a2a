// The conductor of one auto search.
//
// run_auto_search() checks that there are windows and realms, announces the
// start, looks up the target chats and runs cycles. In each cycle every live
// window gets a worker thread that takes realms from one shared RealmQueue,
// sweeps them and hands every new house to the posters (posters.hpp).
// Between cycles it waits and restarts as the options say; it reopens windows
// whose page failed, drops those that cannot be reopened, and ends when told
// to stop or when no window is left. At the end it stops and joins the
// posters, then the screen posters, and reports the SearchSummary in
// SweepEvent::Finished.
//
// Threads: run_auto_search() blocks its caller (the application's
// auto-search thread); every thread it starts is joined before it returns.
// Any other thread may call SearchContext::stop() at any time: the run then
// ends at its next check, a map request already sent is awaited.
#pragma once
#include <atomic>
#include <functional>

#include "search/search_context.hpp"
#include "search/search_options.hpp"

namespace qv::muster {

// The application's houses-chat upkeep, run beside the search: it loops
// until `run` is cleared and returns at its next check.
using ChatUpkeepLoop = std::function<void(const std::atomic<bool>& run)>;

// Runs the whole auto search on the calling thread and returns its counters.
// The context should be marked with SearchContext::begin_run() by the thread
// that started this one; a context not yet marked is marked here. The
// running flag is clear when this returns and before SweepEvent::Finished is
// sent. When no window is ready or no realm can be swept it sends one Notice
// and returns a zero summary, without Started or Finished. Nothing escapes
// it: an exception of a window or route on this thread ends the run early
// with a crash report and a Notice, and the run still ends with Finished.
SearchSummary run_auto_search(SearchContext& context, const SearchOptions& options);

// run_auto_search() with the chat upkeep loop (when given) on a thread
// beside it; the loop's run flag is cleared once the search ends, and its
// thread is joined before this returns.
SearchSummary auto_search_scope(SearchContext& context, const SearchOptions& options,
                                ChatUpkeepLoop chat_upkeep = {});

}  // namespace qv::muster
