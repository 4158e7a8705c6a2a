// The fonts of the suite's windows.
//
// The toolkit's built-in font comes first; the system fonts below are merged
// into it as fallbacks, in order, so that a character the fonts before lack
// (the symbols ● ✔ ✖ ⚠ ∞ —, accented and non-Latin names) is drawn by the
// first later font that has it. The toolkit keeps one font for proportional
// and monospaced text alike, so the chain serves both. Fonts are added to an
// atlas that every native window shares. GUI thread only, before the atlas
// is built (before the first frame).
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct ImFontAtlas;

namespace qv::ui {

// The Windows font files tried, in order.
inline const std::vector<std::string> kSystemFontNames = {"segoeui.ttf", "tahoma.ttf", "malgun.ttf", "msyh.ttc",
                                                          "seguisym.ttf"};

// Finds the file standing in for a Windows font name; nothing when absent.
using FontLocator = std::function<std::optional<std::filesystem::path>(const std::string& windows_name)>;

// Adds the built-in font and then each font of kSystemFontNames that
// `locate` finds and that can be read, as fallbacks. A file already added
// under an earlier name is not added twice. Returns the names added, in
// order. Never fails: unreadable fonts are skipped.
std::vector<std::string> install_fonts(ImFontAtlas& atlas, const FontLocator& locate);

// install_fonts() with the system's font folders (qv::platform::find_font):
// each Windows name maps to the system fonts that cover the same scripts.
std::vector<std::string> install_system_fonts(ImFontAtlas& atlas);

}  // namespace qv::ui
