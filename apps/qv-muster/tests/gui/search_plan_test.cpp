// The questions of the two search starts and the screen route's readiness.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "app/search_plan.hpp"
#include "publishing/screen/calibration_steps.hpp"

namespace qv::muster {
namespace {

// The run's pause and request size of the speed choice `name`.
void pace(AutoSearchStart& start, const char* name) {
  start.options.pause = speed_preset(name).pause;
  start.options.batch = speed_preset(name).chunk_ids;
}

// One socket account over base 237, one realm, chat posting off, 236 known.
AutoSearchStart listing_only_start() {
  AutoSearchStart start;
  start.plan.ready_labels = {"Account 1"};
  start.plan.posting_labels = {"Account 1 (WebSocket)"};
  start.plan.neighbours = {236};
  start.plan.socket_windows = 1;
  pace(start, "Fast");
  start.options.parallel = 4;
  return start;
}

TEST(SearchPlanTest, ListingOnlyPlanReadsByteForByte) {
  EXPECT_EQ(auto_search_plan_text(listing_only_start()),
            "Windows searching: 1 (Account 1)\nPosts to chat: Account 1 (WebSocket)\nRealms: 236\n"
            "Post houses with up to 0 march(es) (sending to chat unchecked: only listed until you check it)\n"
            "Repeat: nonstop\n\nEach lap takes about 0 min.\n"
            "This is much more traffic than the game generates on its own.\n\nStart?");
}

TEST(SearchPlanTest, PlanPartsFollowTheOptions) {
  // Each case changes the listing-only start and names a line it must hold.
  const struct {
    const char* name;
    void (*change)(AutoSearchStart&);
    std::string expected;
  } cases[] = {
      {"socket only", [](AutoSearchStart& s) { s.plan.chat_posting = true; s.options.chats = {"houses"}; },
       "march(es) in the chat 'houses' (WebSocket)\n"},
      {"socket with screen backup",
       [](AutoSearchStart& s) { s.plan.chat_posting = true; s.options.chats = {"houses"}; s.plan.screen_route_windows = 1; },
       " in the chat 'houses' (WebSocket; the screen is the backup)\n"},
      {"screen only",
       [](AutoSearchStart& s) { s.plan.chat_posting = true; s.options.chats = {"houses"}; s.plan.socket_windows = 0; s.plan.screen_route_windows = 2; },
       " in the chat 'houses' (through the screen)\n"},
      {"with destinations",
       [](AutoSearchStart& s) { s.plan.chat_posting = true; s.options.chats = {"houses"}; s.plan.enabled_destinations = {"Discord", "WhatsApp"}; },
       " in the chat 'houses' + Discord, WhatsApp (WebSocket)\n"},
      {"cycles and wait", [](AutoSearchStart& s) { s.options.cycles = 3; s.plan.wait_min = 2.5; },
       "Repeat: 3 cycle(s)\nWait before restart: 2.5 min\n\n"},
      {"fixed once per cycle", [](AutoSearchStart& s) { s.options.fixed = {23760, 5}; },
       "Posts to chat: Account 1 (WebSocket)\nFixed realms: 23760, 5 (first, then at the start of each cycle)\nRealms: 236\n"},
      {"fixed with interval and skipped",
       [](AutoSearchStart& s) { s.options.fixed = {5}; s.plan.skipped_fixed = {7, 8}; s.plan.fixed_wait_min = 10; },
       "Fixed realms: 5 (first, then every 10 min)\nFixed realms skipped (blocked or no known server): 7, 8\nRealms: 236\n"},
      {"skipped only", [](AutoSearchStart& s) { s.plan.skipped_fixed = {7}; },
       "(WebSocket)\nFixed realms skipped (blocked or no known server): 7\nRealms: 236\n"},
      // Normal pace: 0.4 s x 9 realms x 100 batches / 60 / 1 window / 1 = 6 min.
      {"lap estimate", [](AutoSearchStart& s) { s.plan.neighbours = {1, 2, 3, 4, 5, 6, 7, 8, 9}; pace(s, "Normal"); s.options.parallel = 1; },
       "Each lap takes about 6 min."},
  };
  for (const auto& c : cases) {
    AutoSearchStart start = listing_only_start();
    c.change(start);
    EXPECT_NE(auto_search_plan_text(start).find(c.expected), std::string::npos)
        << c.name << ":\n" << auto_search_plan_text(start);
  }
}

// Realms 236 and 238 have a server; the blocked ones come from the case.
class KnownRealms : public RealmDirectory {
 public:
  std::optional<std::string> realm_address(std::int64_t realm) const override {
    if (realm == 236 || realm == 238) return "wss://k" + std::to_string(realm) + ".example";
    return std::nullopt;
  }
  bool is_realm_blocked(std::int64_t realm) const override { return blocked.contains(realm); }
  std::set<std::int64_t> blocked;
};

// One ready socket window, base 237 with 6 realms, chat "houses", posting on.
AutoSearchInputs startable(const RealmDirectory& directory) {
  AutoSearchInputs in;
  in.fields.chat_name = "houses";
  in.ready_labels = {"Account 1"};
  in.posting_labels = {"Account 1 (WebSocket)"};
  in.socket_labels = {"Account 1"};
  in.chat_posting = true;
  in.directory = &directory;
  return in;
}

TEST(SearchPlanTest, AStartIsRefusedAtItsFirstFailedCheck) {
  constexpr const char* kNoChat =
      "There is no chat to post to.\n\nIn Chat options, click 'Generate chat' or type the name of an existing chat: "
      "the auto search posts to the chat shown on the main screen.";
  const struct {
    const char* name;
    void (*change)(AutoSearchInputs&, KnownRealms&);
    AutoSearchRefusal refusal;
  } cases[] = {
      {"no window ready", [](AutoSearchInputs& in, KnownRealms&) { in.ready_labels.clear(); in.fields.base = "x"; },
       {false, "Connect to the game before starting — no window is ready.", false}},
      {"first failing field only",
       [](AutoSearchInputs& in, KnownRealms&) { in.fields.marches = "-1"; in.fields.wait = "soon"; },
       {false, "'Max marches' must be a whole number.", false}},
      {"a wait below zero", [](AutoSearchInputs& in, KnownRealms&) { in.fields.fixed_wait = "-2"; },
       {false, "'Wait (min) for fixed realms' must be a number greater than or equal to zero.", false}},
      {"cycles beyond 32 bits", [](AutoSearchInputs& in, KnownRealms&) { in.fields.cycles = "4294967296"; },
       {false, "'No. of cycles' must be a whole number.", false}},
      {"below one realm", [](AutoSearchInputs& in, KnownRealms&) { in.fields.realms = "0"; },
       {false, "At least 1 realm is needed to search.", false}},
      {"destinations with problems",
       [](AutoSearchInputs& in, KnownRealms&) { in.destinations.discord_on = true; in.chat_posting = true; in.fields.chat_name.clear(); },
       {true,
        "Fix the external destinations first (Discord / Telegram / WhatsApp):\n\nDiscord: the webhook URL must start "
        "with https://discord.com/api/webhooks/",
        true}},
      {"screen calibration incomplete",
       [](AutoSearchInputs& in, KnownRealms&) {
         in.screen_labels = {"Account 2"};
         in.missing_steps = {"the chat box"};
         in.fields.chat_name.clear();
       },
       {true,
        "Account 2 post(s) through the screen (Settings), but the screen calibration is incomplete (Chat options → "
        "Calibration).\n\nMissing: the chat box",
        true}},
      {"no chat while posting", [](AutoSearchInputs& in, KnownRealms&) { in.fields.chat_name = " \n\t\n"; },
       {false, kNoChat, true}},
      {"no neighbour with a known server",
       [](AutoSearchInputs& in, KnownRealms& realms) { in.fields.base = "9000"; realms.blocked = {236}; in.fields.fixed = "236"; },
       {true,
        "No neighbor of 9000 has a known server.\n\nVisit a nearby realm in the game so the app learns its address.",
        true}},
  };
  for (const auto& c : cases) {
    KnownRealms realms;
    AutoSearchInputs in = startable(realms);
    c.change(in, realms);
    const auto start = plan_auto_search(in);
    ASSERT_FALSE(start) << c.name;
    EXPECT_EQ(start.error(), c.refusal) << c.name << ":\n" << start.error().text;
  }
}

TEST(SearchPlanTest, APassedStartPlansTheRunItAsksAbout) {
  KnownRealms realms;
  realms.blocked = {238};
  AutoSearchInputs in = startable(realms);
  in.fields.fixed = "238, 236";
  in.fields.wait = "2,5";
  in.fields.cycles = "3";
  in.fields.pace = "Careful";
  in.fields.parallel_requests = 2;
  in.screen_ready = true;
  const auto start = plan_auto_search(in);
  ASSERT_TRUE(start) << start.error().text;
  EXPECT_EQ(start->typed_fixed, (std::vector<std::int64_t>{238, 236}));
  EXPECT_EQ(start->plan.skipped_fixed, (std::vector<std::int64_t>{238}));
  // The neighbours leave out the fixed realms only; blocked ones are the run's to skip.
  EXPECT_EQ(start->plan.neighbours, (std::vector<std::int64_t>{238}));
  EXPECT_EQ(start->queue(), (std::vector<std::int64_t>{236, 238}));
  EXPECT_EQ(start->plan.screen_route_windows, 1u);  // the socket window, the screen ready
  EXPECT_TRUE(start->socket_windows_use_screen);
  const SearchOptions& options = start->options;
  EXPECT_EQ(options.chats, (std::vector<std::string>{"houses"}));
  EXPECT_EQ(options.fixed, (std::vector<std::int64_t>{236}));
  EXPECT_EQ(options.base, 237);
  EXPECT_EQ(options.count, 6);
  EXPECT_EQ(options.cycles, 3u);
  EXPECT_EQ(options.wait_s, 150.0);
  EXPECT_EQ(start->plan.wait_min, 2.5);
  EXPECT_EQ(options.pause, speed_preset("Careful").pause);
  EXPECT_EQ(options.batch, 15u);
  EXPECT_EQ(options.parallel, 2u);
  EXPECT_TRUE(options.publish);

  // Listing only: nothing to post to, so the run only lists.
  in.chat_posting = false;
  in.fields.chat_name.clear();
  in.screen_ready = false;
  const auto listing = plan_auto_search(in);
  ASSERT_TRUE(listing) << listing.error().text;
  EXPECT_FALSE(listing->options.publish);
  EXPECT_FALSE(listing->socket_windows_use_screen);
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
