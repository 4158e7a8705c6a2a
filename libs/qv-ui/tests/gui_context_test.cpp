// Textures of a headless context: stand-in ids kept by name, replaced by a
// new load, and gone when pixels do not fit their size.
#include <gtest/gtest.h>

#include "qv/ui/gui_context.hpp"

namespace qv::ui {
namespace {

TEST(GuiContextTextures, LoadsReplaceByNameAndRefuseMisfitPixels) {
  GuiContext gui = GuiContext::headless();
  const GuiContext copy = gui;  // copies share one window's textures
  EXPECT_FALSE(gui.texture("shot"));

  const auto first = gui.load_texture("shot", std::vector<std::uint8_t>(2 * 3 * 4, 7), 2, 3);
  ASSERT_TRUE(first);
  EXPECT_NE(first->id, 0u);
  EXPECT_EQ(copy.texture("shot"), first);
  EXPECT_EQ(first->width, 2u);
  EXPECT_EQ(first->height, 3u);

  const auto second = gui.load_texture("shot", std::vector<std::uint8_t>(4 * 4, 1), 2, 2);
  ASSERT_TRUE(second);
  EXPECT_NE(second->id, first->id);
  EXPECT_EQ(gui.texture("shot"), second);

  const struct {
    const char* what;
    std::size_t bytes;
    std::uint32_t width, height;
  } kMisfits[] = {{"too few bytes", 15, 2, 2}, {"too many bytes", 17, 2, 2}, {"no width", 0, 0, 2}};
  for (const auto& m : kMisfits) {
    gui.load_texture("shot", std::vector<std::uint8_t>(4 * 4, 1), 2, 2);
    EXPECT_FALSE(gui.load_texture("shot", std::vector<std::uint8_t>(m.bytes, 1), m.width, m.height)) << m.what;
    EXPECT_FALSE(gui.texture("shot")) << m.what << ": the old texture is gone";
  }
}

}  // namespace
}  // namespace qv::ui
