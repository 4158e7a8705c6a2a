// The questions of the two search starts and the screen route's readiness.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "app/search_plan.hpp"
#include "publishing/screen/calibration_steps.hpp"

namespace qv::muster {
namespace {

// One socket account over base 237, one realm, chat posting off, 236 known.
AutoSearchPlan listing_only_plan() {
  AutoSearchPlan plan;
  plan.ready_labels = {"Account 1"};
  plan.posting_labels = {"Account 1 (WebSocket)"};
  plan.neighbours = {236};
  plan.socket_windows = 1;
  plan.preset = speed_preset("Fast");
  plan.parallel = 4;
  return plan;
}

TEST(SearchPlanTest, ListingOnlyPlanReadsByteForByte) {
  EXPECT_EQ(auto_search_plan_text(listing_only_plan()),
            "Windows searching: 1 (Account 1)\nPosts to chat: Account 1 (WebSocket)\nRealms: 236\n"
            "Post houses with up to 0 march(es) (sending to chat unchecked: only listed until you check it)\n"
            "Repeat: nonstop\n\nEach lap takes about 0 min.\n"
            "This is much more traffic than the game generates on its own.\n\nStart?");
}

TEST(SearchPlanTest, PlanPartsFollowTheOptions) {
  // Each case changes the listing-only plan and names a line it must hold.
  const struct {
    const char* name;
    void (*change)(AutoSearchPlan&);
    std::string expected;
  } cases[] = {
      {"socket only", [](AutoSearchPlan& p) { p.chat_posting = true; p.chats = {"houses"}; },
       "march(es) in the chat 'houses' (WebSocket)\n"},
      {"socket with screen backup",
       [](AutoSearchPlan& p) { p.chat_posting = true; p.chats = {"houses"}; p.screen_route_windows = 1; },
       " in the chat 'houses' (WebSocket; the screen is the backup)\n"},
      {"screen only",
       [](AutoSearchPlan& p) { p.chat_posting = true; p.chats = {"houses"}; p.socket_windows = 0; p.screen_route_windows = 2; },
       " in the chat 'houses' (through the screen)\n"},
      {"with destinations",
       [](AutoSearchPlan& p) { p.chat_posting = true; p.chats = {"houses"}; p.enabled_destinations = {"Discord", "WhatsApp"}; },
       " in the chat 'houses' + Discord, WhatsApp (WebSocket)\n"},
      {"cycles and wait", [](AutoSearchPlan& p) { p.cycles = 3; p.wait_min = 2.5; },
       "Repeat: 3 cycle(s)\nWait before restart: 2.5 min\n\n"},
      {"fixed once per cycle", [](AutoSearchPlan& p) { p.usable_fixed = {23760, 5}; },
       "Posts to chat: Account 1 (WebSocket)\nFixed realms: 23760, 5 (first, then at the start of each cycle)\nRealms: 236\n"},
      {"fixed with interval and skipped",
       [](AutoSearchPlan& p) { p.usable_fixed = {5}; p.skipped_fixed = {7, 8}; p.fixed_wait_min = 10; },
       "Fixed realms: 5 (first, then every 10 min)\nFixed realms skipped (blocked or no known server): 7, 8\nRealms: 236\n"},
      {"skipped only", [](AutoSearchPlan& p) { p.skipped_fixed = {7}; },
       "(WebSocket)\nFixed realms skipped (blocked or no known server): 7\nRealms: 236\n"},
      // Normal pace: 0.4 s x 9 realms x 100 batches / 60 / 1 window / 1 = 6 min.
      {"lap estimate", [](AutoSearchPlan& p) { p.neighbours = {1, 2, 3, 4, 5, 6, 7, 8, 9}; p.preset = speed_preset("Normal"); p.parallel = 1; },
       "Each lap takes about 6 min."},
  };
  for (const auto& c : cases) {
    AutoSearchPlan plan = listing_only_plan();
    c.change(plan);
    EXPECT_NE(auto_search_plan_text(plan).find(c.expected), std::string::npos)
        << c.name << ":\n" << auto_search_plan_text(plan);
  }
}

TEST(SearchPlanTest, ManualQuestionCountsEveryRealmAndWindow) {
  // Careful: 0.9 s x 10 realms x (2500 / 15) / 60 / 2 windows / 1 = 12.5, shown as 12.
  EXPECT_EQ(manual_search_question(10, {"Ann", "Bob"}, speed_preset("Careful"), 0),
            "10 realm(s), 2500 chunks each.\nSplit across 2 window(s): Ann, Bob\nEstimate: about 12 min in total.\n\n"
            "This is much more traffic than the game generates on its own.\nYou can stop at any time.\n\nStart?");
}

TEST(SearchPlanTest, ScreenRefusalNamesWindowsAndMissingSteps) {
  EXPECT_EQ(screen_not_ready_text({"Account 1"}, {"the chat box", "the send button"}),
            "Account 1 post(s) through the screen (Settings), but the screen calibration is incomplete "
            "(Chat options → Calibration).\n\nMissing: the chat box, the send button");
}

TEST(SearchPlanTest, TheScreenIsReadyOnceEveryStepIsMarkedAndAChatIsActive) {
  SharedCalibration shared;
  EXPECT_FALSE(screen_ready(shared));
  Calibration& c = shared.calibration;
  for (const CalibrationStep& step : calibration_step_table()) {
    const std::string key(step.key);
    if (step.kind == StepKind::Point) c.points[key] = ScreenPoint{10, 10};
    if (step.kind != StepKind::Point) c.regions[key] = ScreenRect{0, 0, 10, 10};
    if (step.kind == StepKind::ScreenCheck) c.references[key] = RgbImage{};
  }
  c.chat_slots.push_back(ChatSlot{"houses", ScreenPoint{5, 5}, true});
  EXPECT_TRUE(screen_ready(shared));
  c.chat_slots.front().active = false;
  EXPECT_FALSE(screen_ready(shared));
}

}  // namespace
}  // namespace qv::muster
