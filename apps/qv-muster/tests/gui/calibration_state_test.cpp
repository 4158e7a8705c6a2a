// The calibration store as the Chat options window keeps it: one active
// chat slot that follows the chat name box, written only when it changed,
// and the status lines of a failed save and of an import.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "app/calibration_state.hpp"
#include "qv/testing/temp_dir.hpp"

namespace qv::muster {
namespace {
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

std::vector<ChatSlot>& slots(CalibrationState& state) { return state.shared_calibration->calibration.chat_slots; }

Json saved_file(const fs::path& folder) {
  std::ifstream in(folder / "calibration.json");
  return Json::parse(in);
}

TEST(CalibrationStateTest, TheChatListFollowsTheChatNameBox) {
  qv::testing::TempDir dir;
  struct Case {
    const char* what;
    std::vector<ChatSlot> before;
    ScreenPoint kept;
  };
  const Case cases[] = {
      {"no slot", {}, {0, 0}},
      {"first active placed slot", {{"a", {0, 0}, true}, {"b", {5, 6}, false}, {"c", {7, 8}, true}}, {7, 8}},
      {"no placed active slot: the first slot's", {{"a", {3, 4}, false}, {"b", {0, 0}, true}}, {3, 4}},
  };
  for (const Case& c : cases) {
    CalibrationState state = calibration_state_from(dir.path());
    slots(state) = c.before;
    state.refresh_calibration_status("\n  houses  \r\nsecond");
    EXPECT_EQ(slots(state), (std::vector<ChatSlot>{{"houses", c.kept, true}})) << c.what;
    EXPECT_EQ(saved_file(dir.path())["chats_tela"][0]["nome"], "houses") << c.what;
    EXPECT_EQ(state.calibration_status.text, "") << c.what;
  }
}

TEST(CalibrationStateTest, AnUnchangedListIsNotWrittenAndAFailedSaveIsShown) {
  qv::testing::TempDir dir;
  CalibrationState state = calibration_state_from(dir.path());
  state.refresh_calibration_status("houses");
  fs::remove(dir / "calibration.json");
  state.refresh_calibration_status(" houses ");
  EXPECT_FALSE(fs::exists(dir / "calibration.json"));  // the same one slot: nothing written

  // A folder whose parent is a file cannot be made, even by root.
  std::ofstream(dir / "plain") << "x";
  state.shared_calibration->calibration.folder = dir / "plain" / "config";
  state.refresh_calibration_status("other");
  EXPECT_EQ(state.calibration_status.colour, colours::kRed);
  EXPECT_EQ(state.calibration_status.text.rfind("could not save the calibration: ", 0), 0u) << state.calibration_status.text;
}

TEST(CalibrationStateTest, ImportTellsWhereFromOrWhyNot) {
  qv::testing::TempDir dir;
  fs::create_directories(dir / "old");
  std::ofstream(dir / "old" / "calibration.json") << R"({"pontos": {"campo_x": [10, 20]}})";
  CalibrationState state = calibration_state_from(dir / "own");
  state.import_old_calibration(dir / "old");
  EXPECT_EQ(state.calibration_status,
            (StatusLine{fmt::format("calibration imported from {}.", (dir / "old").string()), colours::kGreen}));
  EXPECT_TRUE(state.shared_calibration->calibration.has_step("campo_x"));

  state.import_old_calibration(dir / "missing");
  EXPECT_EQ(state.calibration_status.colour, colours::kRed);
  EXPECT_EQ(state.calibration_status.text.rfind("could not import: ", 0), 0u) << state.calibration_status.text;
}

}  // namespace
}  // namespace qv::muster
