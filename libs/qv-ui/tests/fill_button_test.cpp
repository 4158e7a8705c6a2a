// fill_button on headless frames: no window, the toolkit fed by hand.
#include "qv/ui/fill_button.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>

#include "qv/testing/headless_frames.hpp"
#include "qv/ui/visuals.hpp"

namespace qv::ui {
namespace {

// Clicks the centre of the button `draw` draws; true when any frame of the
// click reported it.
bool click_button(testing::HeadlessFrames& frames, const std::function<bool()>& draw) {
  ImVec2 centre;
  bool clicked = false;
  frames.frame([&] {
    clicked |= draw();
    centre = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                    (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
  });
  frames.click(centre, [&] { clicked |= draw(); });
  return clicked;
}

TEST(FillButton, AnEnabledButtonReportsOneClick) {
  testing::HeadlessFrames frames;
  int clicks = 0;
  EXPECT_TRUE(click_button(frames, [&] {
    const bool c = fill_button("Save", palette::kSetUp);
    clicks += c;
    return c;
  }));
  EXPECT_EQ(clicks, 1);
}

TEST(FillButton, ADisabledButtonNeverReportsAClick) {
  testing::HeadlessFrames frames;
  EXPECT_FALSE(click_button(frames, [] { return fill_button("Disconnect", palette::kDanger, false); }));
}

TEST(FillButton, IsAtLeast28PixelsTallAndAsWideAsItsText) {
  testing::HeadlessFrames frames;
  float height = 0;
  float width = 0;
  float text = 0;
  frames.frame([&] {
    fill_button("Open windows", palette::kMainAction);
    height = ImGui::GetItemRectSize().y;
    width = ImGui::GetItemRectSize().x;
    text = ImGui::CalcTextSize("Open windows").x;
  });
  EXPECT_GE(height, kFillButtonMinHeight);
  EXPECT_GE(width, text);
  EXPECT_LT(width, text + 40);
}

}  // namespace
}  // namespace qv::ui
