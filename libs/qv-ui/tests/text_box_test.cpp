// Text boxes on headless frames: a value holding a character beyond what
// the toolkit holds (an emoji) is never rewritten with U+FFFD.
#include "qv/ui/text_box.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include "qv/testing/headless_frames.hpp"

namespace qv::ui {
namespace {

const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600
const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

TEST(TextBox, CharactersBeyondTheToolkitAreFoundAndLeftOut) {
  const struct {
    std::string text;
    bool holds;
    std::string held;
  } cases[] = {
      {"Kraków 12, 13", true, "Kraków 12, 13"},
      {"فارس אביר 한국", true, "فارس אביר 한국"},
      {"chat " + kEmoji + " room", false, "chat  room"},
      {kEmoji + kEmoji, false, ""},
      {"cut \xF0\x9F", true, "cut \xF0\x9F"},  // a cut-off character reads as U+FFFD, which the toolkit holds
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toolkit_holds(c.text), c.holds) << c.text;
    EXPECT_EQ(without_unheld_characters(c.text), c.held) << c.text;
  }
}

// Clicks into the box and types a character; returns the value after.
std::string type_into_box(std::string value) {
  testing::HeadlessFrames frames;
  ImVec2 centre;
  const auto body = [&] {
    input_text("##box", value);
    centre = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                    (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
  };
  frames.frame(body);
  frames.click(centre, body);
  frames.type("x", body);
  return value;
}

TEST(TextBox, AValueWithAnEmojiStaysAsItIsAndOthersTakeTheKeys) {
  EXPECT_EQ(type_into_box("realms 12"), "realms 12x");
  const std::string with_emoji = "chat " + kEmoji;
  const std::string after = type_into_box(with_emoji);
  EXPECT_EQ(after, with_emoji);
  EXPECT_EQ(after.find(kReplacement), std::string::npos);
}

}  // namespace
}  // namespace qv::ui
