// The fonts of the suite's windows.
//
// The toolkit's built-in font comes first; the system fonts below are merged
// into it as fallbacks, in order, so that a character the fonts before lack
// (the symbols ● ✔ ✖ ⚠ ∞ —, accented and non-Latin names) is drawn by the
// first later font that has it. Names in Arabic, Hebrew, Devanagari and Thai
// letters come from each script's own font, merged into every font baked;
// Korean, Chinese and Japanese ones, thousands of glyphs, only into the fonts
// that show names. The letters are drawn one by one from left to right: no
// right-to-left ordering and no joining of letters. The toolkit keeps one font for proportional
// and monospaced text alike, so the chain serves both. Fonts are added to an
// atlas that every native window shares. GUI thread only, before the atlas
// is built (before the first frame).
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct ImFont;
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
// order. Then merges the script fonts but "cjk" (the CJK names carry it).
// Never fails: unreadable fonts are skipped.
std::vector<std::string> install_fonts(ImFontAtlas& atlas, const FontLocator& locate);

// The scripts asked of a FontLocator after the other names, each merged
// with its own glyph ranges: "arabic", "hebrew", "devanagari", "thai" and
// "cjk" (Korean, Chinese and Japanese).
inline const std::vector<std::string> kScriptFontNames = {"arabic", "hebrew", "devanagari", "thai", "cjk"};

// install_fonts() with the system's font folders (qv::platform::find_font):
// each Windows name maps to the system fonts that cover the same scripts.
// Then install_sized_fonts() with the same folders, and builds the atlas:
// when it outgrows one texture (the GPU's limit, at most 4096 a side) with
// the CJK sets in the sized fonts, it is built again without them there.
// Each font file is read from disk once, however many names and builds
// use it.
std::vector<std::string> install_system_fonts(ImFontAtlas& atlas);

// How a panel's text is drawn: pixel size, the strong (bold) face, the
// monospace family.
struct TextStyle {
  float size = 13.0f;
  bool strong = false;
  bool mono = false;
};

// The styles the panels draw with; each is baked at its own size, since a
// font scaled from another size blurs.
inline constexpr TextStyle kPanelTextStyles[] = {
    {10, false, false}, {10.5f, false, false}, {11, false, false}, {12, false, false}, {12.5f, false, false},
    {13, false, false}, {14, false, false},    {15, false, false}, {18, false, false}, {10, true, false},
    {11, true, false},  {13, true, false},     {14, true, false},  {15, true, false},  {10, false, true},
    {13, false, true},
};

// Bakes every style of kPanelTextStyles into `atlas`: a sans face (regular
// or bold) or the monospace face, with the symbol fonts merged in for
// ● ⚠ — ✔ ✖ and the script fonts of kScriptFontNames, "cjk" only into the
// styles that show names (11 points, the monospace 10) and only with
// `large_scripts`. A style whose face `locate` cannot find is left out.
// Names asked of `locate`: "sans", "sans-bold", "mono", "symbols" and the
// scripts.
void install_sized_fonts(ImFontAtlas& atlas, const FontLocator& locate, bool large_scripts = true);

// The font baked for `style` in the current context's atlas; the atlas's
// first font when that style was not baked (nullptr without a context).
ImFont* font_for(const TextStyle& style);

}  // namespace qv::ui
