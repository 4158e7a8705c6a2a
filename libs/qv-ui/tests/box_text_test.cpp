// The message box text broken to fit the screen: at spaces, inside a word
// only when the word alone is too wide, never inside a character.
#include "box_text.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qv::ui {
namespace {

// One pixel per character (UTF-8 continuation bytes take none).
float chars(std::string_view text) {
  float n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

TEST(BoxText, LongLinesBreakAtSpacesAndTheRestStaysAsWorded) {
  const struct {
    const char* text;
    float width;
    const char* shown;
  } cases[] = {
      {"short line", 20, "short line"},
      {"the window did not respond on port 9222", 20, "the window did not\nrespond on port 9222"},
      {"first line\nand a second one that is long", 12, "first line\nand a second\none that is\nlong"},
      {"Could not read C:/very/long/folder/name/here", 12, "Could not\nread\nC:/very/long\n/folder/name\n/here"},
      {"ééééé ééééé", 4, "éééé\né\néééé\né"},
      {"", 10, ""},
      {"no limit at all here", 0, "no limit at all here"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wrap_box_text(c.text, c.width, chars), c.shown) << c.text;
  }
}

// The measure of the boxes on the test run's X display: the screen's width
// less the box's frame, and a font set that draws a longer text wider.
TEST(BoxText, TheX11MeasureFollowsTheScreenAndTheFont) {
#ifdef _WIN32
  GTEST_SKIP() << "X11's boxes only: Windows' own boxes wrap their text themselves";
#else
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
  const auto measure = x11_box_text_measure();
  ASSERT_TRUE(measure);
  EXPECT_GT(measure->max_width, 0);
  EXPECT_GT(measure->width("the window did not respond"), measure->width("the window"));
  const std::string wide(2000, 'm');
  EXPECT_GT(measure->width(wide), measure->max_width);
#endif
}

}  // namespace
}  // namespace qv::ui
