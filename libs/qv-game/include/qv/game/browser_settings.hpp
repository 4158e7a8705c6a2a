// The "browser" section of the settings as the game connection reads it.
//
// A plain value: any thread may read a copy. from_section() never fails: a
// missing section, a missing key or a value of the wrong type gives the
// field's default.
#pragma once
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace qv::game {

struct BrowserSettings {
  // Host of every DevTools HTTP and WebSocket address and of the port test.
  // Key "cdp_host". Default: "127.0.0.1".
  std::string cdp_host = "127.0.0.1";

  // Part of a tab's address that marks it as the game tab; lower-cased when
  // read. Key "game_url_filter". Default: "quelvane.com".
  std::string game_url_filter = "quelvane.com";

  // Page opened in each new window and the default target of navigation.
  // Key "game_url". Default: "https://quelvane.com/en/".
  std::string game_url = "https://quelvane.com/en/";

  // Host template of the numbered realm servers, "{}" standing for the
  // server number. Key "realm_host_pattern". Default: "s{}.quelvane.com".
  std::string realm_host_pattern = "s{}.quelvane.com";

  // The browser executable to start; empty means search the usual places.
  // Key "custom_executable_path". Default: empty.
  std::string custom_executable_path;

  // Window size in pixels when start_maximized is off; 0, a fraction or a
  // non-number in the file gives the default, a negative integer is kept.
  // Keys "window_width", "window_height". Defaults: 1920, 1080.
  std::int64_t window_width = 1920;
  std::int64_t window_height = 1080;

  // Start the window maximised. Key "start_maximized". Default: true.
  bool start_maximized = true;

  // Reads the "browser" object; null or a non-object gives every default.
  static BrowserSettings from_section(const nlohmann::json& section);
};

}  // namespace qv::game
