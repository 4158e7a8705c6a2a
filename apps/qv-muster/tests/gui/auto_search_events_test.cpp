// Each auto-search event as the window shows it: log lines, status line,
// progress text and the realm states under "Queue progress".
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/auto_search_events.hpp"

namespace qv::muster {
namespace {

HouseRecord house(std::int64_t k, std::int64_t x, std::int64_t y) {
  HouseRecord h;
  h.k = k;
  h.x = x;
  h.y = y;
  return h;
}

// The state the events write to, and what happened to it.
struct Screen {
  std::vector<std::string> lines;
  StatusLine status{"stopping after the current batch...", colours::kAmber};
  std::string progress_text = "unchanged";
  float progress_fraction = 0.5f;
  RealmStates realm_states;
  std::vector<std::int64_t> queue_realms{5, 6};
  std::vector<HouseRecord> seen;
  std::vector<HouseRecord> listed;
  int clears = 0;

  void apply(const SweepEvent& event) {
    AutoSearchView view{[this](std::string_view line) { lines.emplace_back(line); },
                        status,
                        progress_text,
                        progress_fraction,
                        realm_states,
                        queue_realms,
                        [this](const HouseRecord& h) { seen.push_back(h); },
                        [this](const HouseRecord& h) { listed.push_back(h); },
                        [this] { ++clears; }};
    apply_sweep_event(event, view, "12:34:56");
  }
};

SweepEvent::Started started() {
  SweepEvent::Started s;
  s.neighbours = {23759, 23761};
  s.windows = {"Ann", "Bob"};
  s.posting = "Ann";
  s.max_marches = 2;
  s.publish = true;
  return s;
}

SweepEvent finished(SearchSummary summary) { return SweepEvent::Finished{summary}; }

TEST(AutoSearchEventsTest, EventsBecomeLinesAndStatus) {
  const StatusLine untouched{"stopping after the current batch...", colours::kAmber};
  const struct {
    const char* name;
    SweepEvent event;
    std::vector<std::string> lines;
    StatusLine status;
    std::string progress = "unchanged";
  } cases[] = {
      {"started", started(),
       {"AUTO SEARCH STARTED at 12:34:56", "   Target realms: [23759, 23761] | Mode: nonstop (continuous) | Max marches: 2",
        "   2 window(s) in parallel: Ann, Bob | posts to chat: Ann"},
       {"preparing the chat...", colours::kAmber}},
      {"started, listing only, waits, cycles",
       [] {
         auto s = started();
         s.publish = false;
         s.posting.clear();
         s.cycles = 3;
         s.wait_s = 90;
         s.fixed = {7};
         s.wait_fixed_s = 120;
         return SweepEvent(s);
       }(),
       {"AUTO SEARCH STARTED at 12:34:56",
        "   Target realms: [23759, 23761] | Mode: 3 cycle(s) | Max marches: 2 | Wait before restart: 1.5 min",
        "   Fixed realms: [7] — first, then every 2 min", "   2 window(s) in parallel: Ann, Bob | posts to chat: —",
        "   No target chat — houses will only be listed, not posted"},
       {"preparing the chat...", colours::kAmber}},
      {"fixed at each cycle",
       [] {
         auto s = started();
         s.fixed = {7, 8};
         return SweepEvent(s);
       }(),
       {"AUTO SEARCH STARTED at 12:34:56", "   Target realms: [23759, 23761] | Mode: nonstop (continuous) | Max marches: 2",
        "   Fixed realms: [7, 8] — first, then at the start of each cycle",
        "   2 window(s) in parallel: Ann, Bob | posts to chat: Ann"},
       {"preparing the chat...", colours::kAmber}},
      {"nonstop cycle", SweepEvent::CycleStarted{4, 0}, {"CYCLE 4/∞ STARTED at 12:34:56"}, {"cycle 4/∞", colours::kGreen}},
      {"counted cycle", SweepEvent::CycleStarted{1, 1}, {"CYCLE 1/1 STARTED at 12:34:56"}, {"cycle 1/1", colours::kGreen}},
      {"waiting", SweepEvent::WaitingToRestart{61.9}, {}, {"waiting 01:01 to restart", colours::kAmber},
       "Waiting to restart in 01:01..."},
      {"waiting, negative", SweepEvent::WaitingToRestart{-3}, {}, {"waiting 00:00 to restart", colours::kAmber},
       "Waiting to restart in 00:00..."},
      {"verdict listed", SweepEvent::HouseVerdict{house(9, 10, 20), "Ann", "2 march(es) ≤ 2", false},
       {"[Ann] K9 10,20  · listed only  (2 march(es) ≤ 2)"}, untouched},
      {"verdict posting", SweepEvent::HouseVerdict{house(9, 10, 20), "Ann", "ok", true}, {"[Ann] K9 10,20  → posting  (ok)"},
       untouched},
      {"posted, every chat",
       SweepEvent::Posted{house(9, 1, 2), {{5, "houses", "socket"}, {std::nullopt, "Discord", "external"}}, "", "Ann"},
       {"   ✔ [Ann] posted: K9 1,2 — houses (socket, 5 ms), Discord (external)"}, untouched},
      {"posted, missed", SweepEvent::Posted{house(9, 1, 2), {{5, "houses", "socket"}}, "Telegram: refused", "Ann"},
       {"   ✔ [Ann] posted: K9 1,2 — houses (socket, 5 ms)", "   ⚠ [Ann] did not go out to every chat: Telegram: refused"},
       untouched},
      {"post failed", SweepEvent::PostFailed{house(9, 1, 2), "no route"}, {"   ✖ could not post K9 1,2: no route"}, untouched},
      {"screen queued", SweepEvent::ScreenQueued{house(9, 1, 2), 3}, {"   … K9 1,2 queued for the screen chat (3 waiting)"},
       untouched},
      {"chats resolved", SweepEvent::ChatsResolved{{"a", "b"}, {{"b", "not a member"}}, "Ann"},
       {"   ✔ [Ann] chat 'a' found", "   ✖ [Ann] chat 'b': not a member"}, untouched},
      {"lost in a realm", SweepEvent::WindowLost{9, "Ann"},
       {"⚠ [Ann] K9 did not respond — the connection to that window seems to have dropped. Trying to reconnect..."}, untouched},
      {"lost", SweepEvent::WindowLost{std::nullopt, "Ann"},
       {"⚠ [Ann] the game stopped responding — the connection to that window seems to have dropped. Trying to reconnect..."},
       untouched},
      {"reopening", SweepEvent::Reopening{"Ann", 1, 2}, {"   [Ann] reopening the window (attempt 1/2)..."}, untouched},
      {"reconnected", SweepEvent::Reconnected{"Ann"}, {"   ✔ [Ann] reconnected — resuming the search."}, untouched},
      {"dropped", SweepEvent::WindowDropped{"Ann"},
       {"   ✖ [Ann] could not reconnect — that window dropped out of this cycle. Reconnect it manually when you can."},
       untouched},
      {"notice", SweepEvent::Notice{"no realm to sweep"}, {"auto search: no realm to sweep"}, untouched},
      {"finished", finished({.duration_s = 3725, .cycles = 1, .realms = 1, .houses = 2, .posted = 1, .skipped = 1}),
       {"AUTO SEARCH FINISHED at 12:34:56.",
        "Final summary: 1 cycle(s), 1 realm(s), 2 house(s), 1 posted, 1 skipped | Duration: 62m 05s"},
       untouched},
      {"cancelled with failures", finished({.duration_s = 59.9, .failures = 2, .cancelled = true}),
       {"Search cancelled by the user at 12:34:56.",
        "Final summary: 0 cycle(s), 0 realm(s), 0 house(s), 0 posted, 0 skipped, 2 failure(s) | Duration: 0m 59s"},
       untouched},
      {"all dropped wins over cancelled", finished({.cancelled = true, .all_dropped = true}),
       {"All windows dropped and did not reconnect — search interrupted at 12:34:56. Reconnect and start again whenever you "
        "like.",
        "Final summary: 0 cycle(s), 0 realm(s), 0 house(s), 0 posted, 0 skipped | Duration: 0m 00s"},
       untouched},
  };
  for (const auto& c : cases) {
    Screen screen;
    screen.apply(c.event);
    EXPECT_EQ(screen.lines, c.lines) << c.name;
    EXPECT_EQ(screen.status, c.status) << c.name;
    EXPECT_EQ(screen.progress_text, c.progress) << c.name;
  }
}

TEST(AutoSearchEventsTest, RealmStatesFollowTheRunAndRestartRequeues) {
  Screen screen;
  screen.apply(SweepEvent::FixedRealmsQueued{{7}});
  screen.apply(SweepEvent::RealmStarted{"Ann", 5});
  screen.apply(SweepEvent::RealmStarted{"Bob", 6});
  screen.apply(SweepEvent::HouseVerdict{house(6, 1, 2), "Bob", "ok", true});
  screen.apply(SweepEvent::RealmFinished{"Ann", 5, 0});
  screen.apply(SweepEvent::RealmFinished{"Bob", 6, 0});  // found stays found
  EXPECT_EQ(screen.realm_states, (RealmStates{{5, "no house"}, {6, "found"}, {7, "queued"}}));
  EXPECT_EQ(screen.seen, std::vector<HouseRecord>{house(6, 1, 2)});
  EXPECT_EQ(screen.listed, std::vector<HouseRecord>{house(6, 1, 2)});
  EXPECT_EQ(screen.lines.front(), "Fixed realms placed at the front of the queue at 12:34:56: [7]");
  EXPECT_EQ(screen.lines.back(), "[Bob] Realm K6 finished at 12:34:56 (no house found)");

  screen.apply(SweepEvent::Restarting{2});
  EXPECT_EQ(screen.realm_states, (RealmStates{{5, "queued"}, {6, "queued"}}));
  EXPECT_EQ(screen.clears, 1);
  EXPECT_EQ(screen.progress_fraction, 0.0f);
  EXPECT_EQ(screen.progress_text, "restarting cycle...");
  EXPECT_EQ(screen.lines.back(), "Restarting search at 12:34:56 (cycle 2) — found houses cleared.");

  screen.apply(SweepEvent::RealmFinished{"Ann", 5, 3});
  EXPECT_EQ(screen.lines.back(), "[Ann] Realm K5 finished at 12:34:56 (3 house(s) found)");
}

}  // namespace
}  // namespace qv::muster
