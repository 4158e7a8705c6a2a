// The posting side of an auto search: the loops that take found houses from
// the search context and publish them.
//
// A poster takes a pending post, passes it through the post gate once
// (post_history.hpp), then tries the routes in order: the external
// destinations (once per house), the game chat through its own window, and,
// when no game chat posted the house, the screen queue. A screen poster takes
// houses from the screen queue and posts them through its screen route.
// Every verdict and result goes out as a SweepEvent; the post history follows
// every outcome, so that a house nothing posted may be posted at its next
// sighting. A route that throws has failed that house, with the exception's
// text as its error line; the loops go on with the next house.
//
// Threads: the auto search runs each loop on its own thread (one poster per
// posting window, or one without a window; one screen poster per route). The
// loops share the context's pending posts and screen queue under their
// mutexes, and the gate lock around the gate and the history record. The
// routes are called outside every lock.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "search/search_context.hpp"
#include "search/search_options.hpp"

namespace qv::muster {

// The poster loop for `window` (null: a poster without a window, which only
// tries the external destinations and the screen queue). While `run` is set
// it keeps waiting for work; once it is clear it returns as soon as nothing
// it could take is left and no post is in flight. On the stop flag it drops
// every pending post at once, without events, and forgets the history
// entries those posts had made.
void run_poster(SearchContext& context, std::shared_ptr<SearchWindow> window,
                const std::atomic<bool>& run, const SearchOptions& options, SharedSummary& summary);

// The screen poster loop for `poster`; ends like run_poster() once `run` is
// clear and no screen job is waiting for it or in flight.
void run_screen_poster(SearchContext& context, ScreenPoster& poster, const std::atomic<bool>& run);

// Tries the external destinations (once per house) and the game chat of
// `window` (may be null) for the post; true when the game chat posted it.
bool post_through_routes(SearchContext& context, PendingPost& post, SearchWindow* window,
                         const std::vector<std::string>& chats);

// Queues the house for the screen when no game chat posted it, keeps the
// post history in step and sends the final event; true when the house counts
// as posted (posted anywhere or queued for the screen).
bool finish_post(SearchContext& context, PendingPost& post);

// finish_post(), counted as posted or failed in `summary`.
void finish_and_count(SearchContext& context, PendingPost& post, SharedSummary& summary);

// A screen job that will not go out: forgets the house's history entry
// unless another route posted it, and sends PostFailed with "screen: {text}".
void screen_post_failed(SearchContext& context, const ScreenJob& job, const std::string& text);

// Drops every post and screen job still waiting, forgetting the history
// entries of houses that did not go out anywhere. The run calls it when it
// starts and after its posters have ended.
void drop_waiting_posts(SearchContext& context);

}  // namespace qv::muster
