#include "game_standin_screen.hpp"

#include <filesystem>

#include "qv/platform/files.hpp"

namespace qv::testing {

std::optional<HttpResponse> screen_page_response(const std::string& path) {
  struct File {
    const char* path;
    const char* name;
    const char* type;
  };
  constexpr File kFiles[] = {
      {"/en/screen/", "index.html", "text/html; charset=utf-8"},
      {"/en/screen/screen.js", "screen.js", "text/javascript; charset=utf-8"},
      {"/en/screen/screen.css", "screen.css", "text/css; charset=utf-8"},
  };
  for (const File& file : kFiles) {
    if (path != file.path) continue;
    auto text = platform::read_file(std::filesystem::path(QV_SUPPORT_WEB_DIR) / "game" / "screen" / file.name);
    if (!text) return HttpResponse{500, {{"Content-Type", "text/plain"}}, text.error()};
    return HttpResponse{200, {{"Content-Type", file.type}, {"Cache-Control", "no-store"}}, std::move(*text)};
  }
  return std::nullopt;
}

}  // namespace qv::testing
