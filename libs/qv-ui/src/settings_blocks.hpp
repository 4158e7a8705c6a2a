// The pieces the Settings window's blocks are drawn with: framed blocks,
// titles, help texts and the one-line boxes of the grids. GUI thread, inside
// a window of the current toolkit context.
#pragma once
#include <string>
#include <string_view>

#include <imgui.h>

#include "qv/ui/colour.hpp"
#include "qv/ui/fonts.hpp"

namespace qv::ui::settings_look {

inline constexpr TextStyle kTitle{15, true};
inline constexpr TextStyle kHelp{11};
inline constexpr TextStyle kColumnTitle{11, true};
inline constexpr float kBlockMargin = 12.0f;
inline constexpr float kBlockRadius = 8.0f;
inline constexpr float kBlockGap = 8.0f;
inline constexpr float kBoxHeight = 20.0f;

// A frame filled with the block colour, 12 px inside on every side, as wide
// as the space left; what is drawn during its life is its content.
class Block {
 public:
  Block();
  ~Block();
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

 private:
  ImVec2 start_;
  float width_;
  float previous_wrap_;
};

// Vertical space of `pixels`, exactly.
void space(float pixels);

// A block's title: 15-point, strong, in the titles' blue.
void title(std::string_view text);

// A help text: 11-point grey, wrapping at the right edge of the block (its
// own line breaks kept). Probed under `label` when one is given.
void help(std::string_view text, std::string_view label = {});

// A one-line text box `width` by 20 px, probed under `label` showing
// `shown` (the text itself when `shown` is null).
bool text_box(const char* id, const char* hint, std::string& text, float width, std::string_view label,
              ImGuiInputTextFlags flags = 0, const std::string* shown = nullptr);

// A check box without text, probed under `label` as "[on]" or "[off]"
// (after `text` when one is given).
bool check_box(const char* id, bool& value, std::string_view label, std::string_view text = {});

}  // namespace qv::ui::settings_look
