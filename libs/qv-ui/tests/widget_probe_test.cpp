// The widget probe and the frame driver that tests of panels use.
#include "qv/ui/widget_probe.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <nlohmann/json.hpp>

#include "qv/platform/message_box.hpp"
#include "qv/testing/frame_driver.hpp"
#include "qv/ui/fill_button.hpp"
#include "qv/ui/visuals.hpp"

namespace qv::ui {
namespace {

// A small panel: a field, a button that asks before it acts, a disabled one.
struct Panel {
  std::string realms;
  int searches = 0;

  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 200));
    ImGui::Begin("side", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::InputText("##realms", &realms);
    probe_item("##realms", realms, palette::kWhite);
    if (fill_button("Search##manual", palette::kMainAction) &&
        platform::ask_yes_no("Quelvane Mustergate", "Start the search?")) {
      ++searches;
    }
    fill_button("Stop##manual", palette::kDanger, false);
    ImGui::End();
  }
};

TEST(FrameDriver, ClicksAndTypesByLabelAndAnswersQuestions) {
  Panel panel;
  testing::FrameDriver driver([&] { panel.draw(); });

  ASSERT_TRUE(driver.type("##realms", "12, 13"));
  driver.frame();
  EXPECT_EQ(panel.realms, "12, 13");
  ASSERT_TRUE(driver.type("##realms", "9"));  // typing replaces what the field held
  EXPECT_EQ(panel.realms, "9");

  driver.answer_questions({false, true});
  ASSERT_TRUE(driver.click("Search"));  // by its visible text
  ASSERT_TRUE(driver.click("Search##manual"));
  EXPECT_EQ(panel.searches, 1);
  const auto boxes = driver.boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, "Start the search?");
  EXPECT_TRUE(boxes[1].question && boxes[1].answer);

  EXPECT_FALSE(driver.click("Stop##manual"));  // disabled
  EXPECT_FALSE(driver.click("Nowhere"));
  const auto stop = driver.probe("Stop##manual");
  ASSERT_TRUE(stop);
  EXPECT_FALSE(stop->enabled);
  EXPECT_EQ(stop->text, "Stop");
  EXPECT_EQ(stop->colour, palette::kDanger);
  EXPECT_GE(stop->height, kFillButtonMinHeight);
}

TEST(WidgetProbe, ListsTheLastFrameAsJson) {
  Panel panel;
  testing::FrameDriver driver([&] { panel.draw(); });
  const auto list = nlohmann::json::parse(probed_widgets_json());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1]["label"], "Search##manual");
  EXPECT_EQ(list[1]["text"], "Search");
  EXPECT_EQ(list[1]["colour"].size(), 3u);
  EXPECT_EQ(list[1]["rect"].size(), 4u);
  EXPECT_EQ(list[2]["enabled"], false);
}

TEST(WidgetProbe, IsFreeAndEmptyWhenOff) {
  testing::HeadlessFrames frames;
  set_widget_probe(false);
  probe_begin_frame();
  frames.frame([] { fill_button("Search", palette::kMainAction); });
  probe_end_frame();
  EXPECT_FALSE(find_probed("Search"));
}

}  // namespace
}  // namespace qv::ui
