// The screen variant of the game page (web/game/screen/): a fixed layout of
// the map, the coordinate search, the house window and the chat for the
// route that posts by clicks on screenshots.
#pragma once
#include <optional>
#include <string>

#include "game_standin_http.hpp"

namespace qv::testing {

// The answer to GET `path` under /en/screen/, or nothing for another path.
std::optional<HttpResponse> screen_page_response(const std::string& path);

}  // namespace qv::testing
