// The calibration store: its file, its reference crops, its edits, the
// import of another installation's calibration and the missing steps.
#include <gtest/gtest.h>

#include <fstream>

#include "publishing/screen/calibration.hpp"
#include "qv/config/json_files.hpp"
#include "qv/platform/files.hpp"
#include "qv/testing/temp_dir.hpp"
#include "screen_images.hpp"

namespace qv::muster {
namespace {

namespace fs = std::filesystem;
using config::Json;

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// Every required step done, with crops, and one chat in place.
Calibration complete_calibration(const fs::path& folder) {
  Calibration c;
  c.folder = folder;
  const RgbImage shot = testing::busy_screenshot(200, 100);
  for (const CalibrationStep& step : calibration_step_table()) {
    if (step.optional) continue;
    const std::string key(step.key);
    if (step.kind == StepKind::Point) c.set_point(key, {10, 20});
    else EXPECT_TRUE(c.set_region_from_shot(key, {5, 5, 30, 20}, shot));
  }
  c.chat_slots = {{"Houses", {40, 50}, true}};
  return c;
}

TEST(CalibrationFile, ReadsWhatItCanAndDropsTheRest) {
  const Calibration c = calibration_from_json(Json::parse(R"({
      "note": "mine", "viewport": [1280.0, 720],
      "pontos": {"casa": [10, 20, 30], "lupa": [10], "campo_x": [1.5, 2], "botao_go": [9223372036854775808, 1]},
      "regioes": {"lupa": {"left": 1, "top": 2, "width": 5, "height": 7}, "tela_chat": {"left": 1}},
      "chats_tela": [{"nome": "A", "ponto": [3, 4]}, {"nome": 7, "ponto": [5, 6], "ativo": false}, {"nome": "B"}],
      "criada_em": "2026-01-02 03:04:05"})"),
                                                  "cfg");
  EXPECT_EQ(c.folder, fs::path("cfg"));
  EXPECT_EQ(c.viewport, (ViewportExtent{0, 0})) << "a number with a fraction is no integer";
  EXPECT_EQ(c.points, (std::map<std::string, ScreenPoint>{{"casa", {10, 20}}}));
  EXPECT_EQ(c.regions, (std::map<std::string, ScreenRect>{{"lupa", {1, 2, 5, 7}}}));
  EXPECT_EQ(c.chat_slots, (std::vector<ChatSlot>{{"A", {3, 4}, true}, {"", {5, 6}, false}}));
  EXPECT_EQ(c.created_at, "2026-01-02 03:04:05");
  EXPECT_EQ(c.other_keys, Json::parse(R"({"note": "mine"})"));
  EXPECT_EQ(calibration_from_json(Json::array({1, 2}), "cfg").points.size(), 0u);
}

TEST(CalibrationFile, OlderFileGetsItsChatSlotAndKeepsItsKeys) {
  qv::testing::TempDir dir;
  write_text(dir / "calibration.json",
             R"({"chat": " Houses ", "pontos": {"abrir_chat": [100, 200]}, "zeta": 1, "viewport": [1280, 720]})");
  Calibration c = load_calibration(dir.path());
  ASSERT_EQ(c.chat_slots, (std::vector<ChatSlot>{{"Houses", {100, 200}, true}}));
  EXPECT_EQ(c.viewport, (ViewportExtent{1280, 720}));

  ASSERT_TRUE(c.save());
  const Json saved = config::read_json_object(dir / "calibration.json");
  EXPECT_EQ(keys_of(saved),
            (std::vector<std::string>{"chat", "zeta", "viewport", "pontos", "regioes", "chats_tela", "criada_em"}));
  EXPECT_EQ(saved["chats_tela"], Json::parse(R"([{"nome": "Houses", "ponto": [100, 200], "ativo": true}])"));
  EXPECT_FALSE(saved["criada_em"].get<std::string>().empty());
  EXPECT_EQ(load_calibration(dir.path()).chat_slots, c.chat_slots);
}

TEST(CalibrationFile, FirstSlotGivesTheOlderChatPointEvenWhenInactive) {
  Calibration c;
  c.points = {{"zz", {1, 1}}, {"abrir_chat", {0, 0}}, {"casa", {5, 5}}};
  c.chat_slots = {{"Off", {7, 8}, false}, {"On", {9, 9}, true}};
  const Json points = calibration_to_json(c)["pontos"];
  EXPECT_EQ(keys_of(points), (std::vector<std::string>{"abrir_chat", "casa", "zz"}));
  EXPECT_EQ(points["abrir_chat"], Json::array({7, 8}));
  c.points.erase("abrir_chat");
  EXPECT_EQ(keys_of(calibration_to_json(c)["pontos"]), (std::vector<std::string>{"casa", "zz", "abrir_chat"}));
}

TEST(CalibrationFile, DamagedFileIsKeptAsideBeforeASaveReplacesIt) {
  qv::testing::TempDir dir;
  write_text(dir / "calibration.json", R"({"pontos": {"casa": [1, )");
  Calibration c = load_calibration(dir.path());
  EXPECT_TRUE(c.points.empty());
  c.set_point("casa", {3, 4});
  ASSERT_TRUE(c.save());
  int kept = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (entry.path().filename().string().starts_with("calibration.json.bad-")) {
      ++kept;
      EXPECT_EQ(*platform::read_file(entry.path()), R"({"pontos": {"casa": [1, )");
    }
  }
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(load_calibration(dir.path()).points.at("casa"), (ScreenPoint{3, 4}));
}

TEST(CalibrationEdits, MarkedAreasAreCheckedBeforeAnythingIsWritten) {
  qv::testing::TempDir dir;
  Calibration c;
  c.folder = dir.path();
  const RgbImage shot = testing::busy_screenshot(100, 80);
  const struct {
    ScreenRect rect;
    const char* error;  // nullptr: accepted
  } kCases[] = {
      {{10, 10, 5, 20}, "the marked area is too small: click two opposite corners"},
      {{10, 10, 20, 5}, "the marked area is too small: click two opposite corners"},
      {{-1, 10, 20, 20}, "the marked area goes past the screenshot"},
      {{90, 10, 11, 20}, "the marked area goes past the screenshot"},
      {{10, 70, 20, 11}, "the marked area goes past the screenshot"},
      {{80, 60, 20, 20}, nullptr},
  };
  for (const auto& k : kCases) {
    auto done = c.set_region_from_shot("tela_chat", k.rect, shot);
    if (k.error) {
      EXPECT_EQ(done.error(), k.error);
      EXPECT_FALSE(fs::exists(c.reference_path("tela_chat")));
      EXPECT_FALSE(c.has_step("tela_chat"));
    } else {
      ASSERT_TRUE(done) << done.error();
    }
  }
  EXPECT_EQ(read_png(c.reference_path("tela_chat")), crop(shot, 80, 60, 20, 20));
  EXPECT_TRUE(c.has_step("tela_chat"));

  EXPECT_EQ(c.set_region("botao_cidade_mapa", {0, 0, 5, 9}).error(),
            "the marked area is too small: click two opposite corners");
  EXPECT_FALSE(c.has_step("botao_cidade_mapa"));
  c.set_point("botao_cidade_mapa", {1, 1});
  ASSERT_TRUE(c.set_region("botao_cidade_mapa", {0, 0, 6, 9}));
  EXPECT_TRUE(c.has_step("botao_cidade_mapa"));
  EXPECT_EQ(c.points.count("botao_cidade_mapa"), 0u);

  c.forget_step("tela_chat");
  EXPECT_FALSE(c.has_step("tela_chat"));
  EXPECT_FALSE(fs::exists(c.reference_path("tela_chat")));
  EXPECT_EQ(rect_from_corners(30, 5, 10, 25), (ScreenRect{10, 5, 20, 20}));
}

TEST(CalibrationEdits, CloseXCropIsTightenedToItsRedPixelsOnly) {
  qv::testing::TempDir dir;
  Calibration c;
  c.folder = dir.path();
  RgbImage shot = make_rgb(120, 80, 90, 90, 90);
  testing::draw_close_x(shot, 40, 30, 20);
  ASSERT_TRUE(c.set_region_from_shot("fechar_x", {30, 20, 40, 40}, shot));
  EXPECT_EQ(c.references.at("fechar_x"), crop(shot, 40, 30, 20, 20));
  EXPECT_EQ(c.regions.at("fechar_x"), (ScreenRect{30, 20, 40, 40})) << "the region stays as marked";

  const RgbImage grey = make_rgb(120, 80, 90, 90, 90);
  ASSERT_TRUE(c.set_region_from_shot("fechar_x", {30, 20, 40, 40}, grey));
  EXPECT_EQ(c.references.at("fechar_x").width, 40u);
}

TEST(CalibrationSteps, MissingStepsInTableOrderThenTheChatPosition) {
  const std::vector<std::string> required = {
      "Coordinates magnifier", "Search screen check", "Realm field", "X field", "Y field",
      "GO button", "Mercenary Exchange", "House window check", "Copy coordinates", "Chat menu",
      "Chat screen check", "Paste coordinates", "Send", "the chat position in the chat list"};
  EXPECT_EQ(missing_calibration_steps(Calibration{}), required);
  EXPECT_EQ(calibration_step_table().size(), 18u);
  EXPECT_FALSE(step_definition("abrir_chat"));
  EXPECT_EQ(step_definition("fechar_x")->kind, StepKind::ScreenCheck);

  qv::testing::TempDir dir;
  Calibration c = complete_calibration(dir.path());
  EXPECT_TRUE(missing_calibration_steps(c).empty());
  c.chat_slots = {{"Houses", {0, 0}, true}, {"Other", {5, 5}, false}};
  EXPECT_EQ(missing_calibration_steps(c), (std::vector<std::string>{"the chat position in the chat list"}));
  EXPECT_EQ(active_chat_slots(c), (std::vector<ChatSlot>{{"Houses", {0, 0}, true}}));
}

TEST(CalibrationSteps, ScreenCheckNeedsACropThatLoads) {
  qv::testing::TempDir dir;
  Calibration c = complete_calibration(dir.path());
  ASSERT_TRUE(c.save());
  EXPECT_TRUE(load_calibration(dir.path()).has_step("lupa"));
  write_text(c.reference_path("lupa"), "broken");
  const Calibration reloaded = load_calibration(dir.path());
  EXPECT_EQ(reloaded.regions.count("lupa"), 1u);
  EXPECT_FALSE(reloaded.has_step("lupa"));
  EXPECT_TRUE(reloaded.has_step("tela_chat"));
}

TEST(CalibrationImport, TakesTheOtherFolderWholeAndDropsOwnCropsItLacks) {
  qv::testing::TempDir old_dir, own_dir;
  Calibration old = complete_calibration(old_dir.path());
  old.viewport = {1280, 720};
  ASSERT_TRUE(old.save());

  Calibration own;
  own.folder = own_dir.path();
  const RgbImage shop = testing::busy_screenshot(60, 40, 9);
  ASSERT_TRUE(own.set_region_from_shot("tela_loja", {0, 0, 30, 30}, shop));
  ASSERT_TRUE(own.set_region_from_shot("lupa", {0, 0, 30, 30}, shop));

  ASSERT_TRUE(own.import_from(old_dir.path()));
  EXPECT_EQ(own.folder, own_dir.path());
  EXPECT_EQ(own.viewport, (ViewportExtent{1280, 720}));
  EXPECT_EQ(own.references.at("lupa"), old.references.at("lupa"));
  EXPECT_FALSE(fs::exists(own.reference_path("tela_loja")));
  EXPECT_EQ(own.references.count("tela_loja"), 0u);
  // A later shop region of the new calibration must not match the old crop.
  Calibration reloaded = load_calibration(own_dir.path());
  reloaded.regions["tela_loja"] = {0, 0, 30, 30};
  EXPECT_FALSE(reloaded.has_step("tela_loja"));
  EXPECT_TRUE(missing_calibration_steps(reloaded).empty());

  qv::testing::TempDir empty, broken;
  write_text(broken / "calibration.json", "{nope");
  const auto missing = own.import_from(empty.path());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with((empty / "calibration.json").string() + ": ")) << missing.error();
  const auto unparsed = own.import_from(broken.path());
  ASSERT_FALSE(unparsed);
  EXPECT_TRUE(unparsed.error().starts_with((broken / "calibration.json").string() + ": ")) << unparsed.error();
  EXPECT_EQ(own.viewport, (ViewportExtent{1280, 720})) << "a failed import changes nothing";

  // A crop that cannot be copied ends the import with the own crops and file
  // as they were: the source's "lupa" copies, its shop crop is unreadable.
  qv::testing::TempDir partial;
  write_text(partial / "calibration.json", R"({"viewport": [1, 2]})");
  ASSERT_TRUE(write_png_atomic(partial / "calib_refs" / "lupa.png", testing::busy_screenshot(20, 20, 3)));
  fs::create_directories(partial / "calib_refs" / "tela_loja.png");
  const auto own_lupa = read_png(own.reference_path("lupa"));
  const auto cut_short = own.import_from(partial.path());
  ASSERT_FALSE(cut_short);
  EXPECT_TRUE(cut_short.error().starts_with((partial / "calib_refs" / "tela_loja.png").string() + ": "))
      << cut_short.error();
  EXPECT_EQ(read_png(own.reference_path("lupa")), own_lupa) << "an own crop is kept when the import fails";
  for (const auto& entry : fs::directory_iterator(own_dir.path())) {
    EXPECT_TRUE(entry.path().filename() == "calib_refs" || entry.path().filename() == "calibration.json")
        << "left behind: " << entry.path();
  }
  EXPECT_TRUE(load_calibration(own_dir.path()).has_step("lupa"));

  // Another installation's file is outside input: one nested far deeper than
  // any calibration (every copy of it would recurse once per level) or
  // starting with a byte-order mark is refused like one that does not parse.
  const struct {
    const char* name;
    std::string text;
  } kRefused[] = {
      {"nested too deep", R"({"viewport": [1, 2], "note": )" + std::string(200'000, '[') + std::string(200'000, ']') + "}"},
      {"byte-order mark", "\xEF\xBB\xBF" R"({"viewport": [1, 2]})"},
  };
  for (const auto& c : kRefused) {
    qv::testing::TempDir hostile;
    write_text(hostile / "calibration.json", c.text);
    const auto refused = own.import_from(hostile.path());
    ASSERT_FALSE(refused) << c.name;
    EXPECT_TRUE(refused.error().starts_with((hostile / "calibration.json").string() + ": ")) << refused.error();
    EXPECT_EQ(own.viewport, (ViewportExtent{1280, 720})) << c.name;
  }
}

}  // namespace
}  // namespace qv::muster
