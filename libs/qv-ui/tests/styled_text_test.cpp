// The wrapped tooltip on headless frames: a long text breaks into lines
// inside the window instead of running past its edge.
#include "qv/ui/styled_text.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "qv/testing/headless_frames.hpp"

namespace qv::ui {
namespace {

TEST(WrappedTooltip, StaysInsideTheWindowAndWrapsOnlyWhatIsTooLong) {
  const struct {
    std::string text;
    bool wraps;
  } cases[] = {
      {"Calibration of the game screen", false},
      {"Missing: " + std::string(40, 'x') + [] {
         std::string steps;
         for (int i = 0; i < 30; ++i) steps += ", chat box step " + std::to_string(i);
         return steps;
       }(),
       true},
  };
  for (const auto& c : cases) {
    testing::HeadlessFrames frames(ImVec2(400, 300));
    for (int i = 0; i < 3; ++i) frames.frame([&] { wrapped_tooltip(c.text); });  // a tooltip settles its size
    const ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tooltip, nullptr);
    EXPECT_GE(tooltip->Pos.x, 0.0f) << c.text;
    EXPECT_LE(tooltip->Pos.x + tooltip->Size.x, 400.0f) << c.text;
    const bool several_lines = tooltip->ContentSize.y > ImGui::GetTextLineHeight() * 1.5f;
    EXPECT_EQ(several_lines, c.wraps) << c.text;
  }
}

}  // namespace
}  // namespace qv::ui
