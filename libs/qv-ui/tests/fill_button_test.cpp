// fill_button on headless frames: no window, the toolkit fed by hand.
#include "qv/ui/fill_button.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>

#include "qv/ui/gui_context.hpp"
#include "qv/ui/visuals.hpp"

namespace qv::ui {
namespace {

class HeadlessFrames {
 public:
  HeadlessFrames() : context_(ImGui::CreateContext()) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(400, 300);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    apply_visuals(ImGui::GetStyle());
  }
  ~HeadlessFrames() { ImGui::DestroyContext(context_); }

  // Draws one frame of `body` inside a window.
  void frame(const std::function<void()>& body) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("test");
    body();
    ImGui::End();
    ImGui::Render();
  }

  // Clicks the centre of the last button `draw` drew; true when any frame
  // of the click reported it.
  bool click(const std::function<bool()>& draw) {
    ImVec2 centre;
    bool clicked = false;
    frame([&] {
      clicked |= draw();
      centre = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                      (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
    });
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = centre;
    frame([&] { clicked |= draw(); });  // hover
    io.MouseDown[0] = true;
    frame([&] { clicked |= draw(); });
    io.MouseDown[0] = false;
    frame([&] { clicked |= draw(); });
    frame([&] { clicked |= draw(); });
    return clicked;
  }

 private:
  ImGuiContext* context_;
};

TEST(FillButton, AnEnabledButtonReportsOneClick) {
  HeadlessFrames frames;
  int clicks = 0;
  EXPECT_TRUE(frames.click([&] {
    const bool c = fill_button("Save", palette::kSetUp);
    clicks += c;
    return c;
  }));
  EXPECT_EQ(clicks, 1);
}

TEST(FillButton, ADisabledButtonNeverReportsAClick) {
  HeadlessFrames frames;
  EXPECT_FALSE(frames.click([] { return fill_button("Disconnect", palette::kDanger, false); }));
}

TEST(FillButton, IsAtLeast28PixelsTallAndAsWideAsItsText) {
  HeadlessFrames frames;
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
