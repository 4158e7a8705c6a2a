// The suite's colour theme.
//
// apply_visuals() starts from the toolkit's dark theme and changes five
// colours; everything else (fills of widgets, strokes, radii, spacing) keeps
// the dark theme's values. Call it on the GUI thread, once per toolkit
// context (every native window has its own).
#pragma once
#include "qv/ui/colour.hpp"

struct ImGuiStyle;

namespace qv::ui {

namespace palette {
inline constexpr Rgba kWindowFill{22, 24, 29};    // windows and panels
inline constexpr Rgba kSunkenFill{13, 17, 23};    // text boxes, framed boxes, the top bar
inline constexpr Rgba kText{201, 209, 217};       // text that sets no colour of its own
inline constexpr Rgba kSelection{31, 111, 235};   // selected text, rows and entries
inline constexpr Rgba kWhite{255, 255, 255};      // text on filled buttons

// Fills of fill_button().
inline constexpr Rgba kMainAction{31, 111, 235};  // the main action of a row; a test, a scan
inline constexpr Rgba kNeutral{33, 38, 45};       // neutral actions, options still to set up; Close
inline constexpr Rgba kSetUp{35, 134, 54};        // an option that is set up; Save, Update, Start, Add
inline constexpr Rgba kDanger{218, 54, 51};       // "Disconnect", Stop, Remove

inline constexpr Rgba kLiveProgress{88, 166, 255};  // live progress lines, titles
inline constexpr Rgba kHelpText{139, 148, 158};     // help texts
inline constexpr Rgba kBlockFill{28, 32, 41};       // framed blocks of the suite's windows
}  // namespace palette

// Installs the theme in `style` (ImGui::GetStyle() of the window's context).
void apply_visuals(ImGuiStyle& style);

}  // namespace qv::ui
