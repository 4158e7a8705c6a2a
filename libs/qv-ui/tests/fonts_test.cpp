#include "qv/ui/fonts.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <fstream>
#include <map>

#include "qv/platform/folders.hpp"

namespace qv::ui {
namespace {
namespace fs = std::filesystem;

// The symbols the application's panels draw: ● ✔ ✖ ⚠ ∞ —
const ImWchar kSymbols[] = {0x25CF, 0x2714, 0x2716, 0x26A0, 0x221E, 0x2014};

fs::path dejavu() {
  auto path = platform::find_font("DejaVuSans.ttf", {});
  if (!path) ADD_FAILURE() << "DejaVuSans.ttf is missing (package fonts-dejavu-core)";
  return path.value_or(fs::path());
}

FontLocator locator(std::map<std::string, fs::path> files) {
  return [files = std::move(files)](const std::string& name) -> std::optional<fs::path> {
    const auto it = files.find(name);
    if (it == files.end()) return std::nullopt;
    return it->second;
  };
}

bool has_glyph(ImFontAtlas& atlas, ImWchar c) { return atlas.Fonts[0]->FindGlyphNoFallback(c) != nullptr; }

class FontsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qv-fonts-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }
  fs::path dir_;
};

TEST_F(FontsTest, WithoutSystemFontsOnlyTheBuiltInFontIsThere) {
  ImFontAtlas atlas;
  EXPECT_TRUE(install_fonts(atlas, locator({})).empty());
  ASSERT_TRUE(atlas.Build());
  ASSERT_EQ(atlas.Fonts.Size, 1);
  EXPECT_TRUE(has_glyph(atlas, 'A'));
  EXPECT_FALSE(has_glyph(atlas, 0x25CF));
}

TEST_F(FontsTest, ReadableFontsAreAddedInOrderAndDamagedOnesSkipped) {
  ImFontAtlas atlas;
  const auto added = install_fonts(atlas, locator({
                                              {"segoeui.ttf", write("segoeui.ttf", "not a font at all")},
                                              {"tahoma.ttf", dejavu()},
                                              {"malgun.ttf", dir_ / "missing.ttf"},
                                              {"msyh.ttc", write("empty.ttc", "")},
                                              {"seguisym.ttf", dejavu()},  // the same file again
                                          }));
  EXPECT_EQ(added, (std::vector<std::string>{"tahoma.ttf"}));
  ASSERT_TRUE(atlas.Build());
  // One font: the fallbacks are merged into the built-in one.
  ASSERT_EQ(atlas.Fonts.Size, 1);
  for (const ImWchar c : kSymbols) EXPECT_TRUE(has_glyph(atlas, c)) << "U+" << std::hex << int(c);
}

TEST_F(FontsTest, TheSystemFontsDrawTheSymbols) {
  ImFontAtlas atlas;
  const auto added = install_system_fonts(atlas);
  EXPECT_FALSE(added.empty());
  ASSERT_TRUE(atlas.Build());
  for (const ImWchar c : kSymbols) EXPECT_TRUE(has_glyph(atlas, c)) << "U+" << std::hex << int(c);
  // Accented Latin and Cyrillic names.
  EXPECT_TRUE(has_glyph(atlas, 0x0107));  // ć
  EXPECT_TRUE(has_glyph(atlas, 0x0416));  // Ж
}

// Names in the scripts of the system's Noto fonts (fonts-noto-core) are
// drawn in every font a panel uses, not as "?".
TEST_F(FontsTest, EveryFontDrawsTheNamesOfTheNotoScripts) {
  ImGuiContext* context = ImGui::CreateContext();
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  install_system_fonts(atlas);
  ASSERT_TRUE(atlas.IsBuilt());
  // One texture every GL 3 driver takes.
  EXPECT_LE(atlas.TexWidth, 4096);
  EXPECT_LE(atlas.TexHeight, 4096);
  const struct {
    const char* script;
    ImWchar letter;
  } letters[] = {
      {"Latin", 0x00E9}, {"Greek", 0x03A9},      {"Cyrillic", 0x0416},   {"Arabic", 0x0627}, {"Arabic", 0x0634},
      {"Hebrew", 0x05D0}, {"Hebrew", 0x05E9},    {"Devanagari", 0x0915}, {"Thai", 0x0E01},
  };
  std::vector<std::pair<std::string, ImFont*>> fonts = {{"built-in 13", atlas.Fonts[0]}};
  for (const TextStyle& style : kPanelTextStyles) {
    fonts.emplace_back(std::to_string(int(style.size)) + (style.strong ? " strong" : "") + (style.mono ? " mono" : ""),
                       font_for(style));
  }
  for (const auto& [name, font] : fonts) {
    ASSERT_NE(font, nullptr) << name;
    for (const auto& [script, letter] : letters) {
      EXPECT_NE(font->FindGlyphNoFallback(letter), nullptr) << script << " U+" << std::hex << int(letter) << " in " << name;
    }
  }
  ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace qv::ui
