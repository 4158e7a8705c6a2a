// A game window of the application as the searches use it.
//
// The searches work on SearchWindow; the application's AppWindow holds the
// game window and its sweep control. search_window() gives the search view
// of one: sweeps go through the window's own control (so its progress
// callback reports them), stop requests cancel that control, the page's
// state and reloads are the game window's. The window has no game-chat
// publisher of its own yet, so a post through its game chat fails with a
// clear text; the screen route posts through the window's screen instead.
//
// Any thread, like the window itself.
#pragma once
#include <memory>

#include "app/app_window.hpp"
#include "search/search_routes.hpp"

namespace qv::muster {

inline constexpr const char* kNoGameChatPosting = "this window cannot post through the game chat yet";

std::shared_ptr<SearchWindow> search_window(std::shared_ptr<AppWindow> window);

}  // namespace qv::muster
