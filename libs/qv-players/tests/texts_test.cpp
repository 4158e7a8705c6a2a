// The texts of the player scan: the progress line, compact numbers and the
// name key.
#include <gtest/gtest.h>

#include "qv/players/player_names.hpp"
#include "qv/players/scan_progress.hpp"

namespace qv::players {
namespace {

TEST(ProgressText, OneLinePerPhase) {
  auto progress = [](std::int64_t realm, ScanPhase phase, double elapsed, auto fill) {
    ScanProgress p;
    p.realm = realm;
    p.phase = phase;
    p.elapsed_secs = elapsed;
    fill(p);
    return p;
  };
  const auto nothing = [](ScanProgress&) {};
  struct Case {
    ScanProgress progress;
    const char* expected;
  };
  const Case cases[] = {
      {progress(123, ScanPhase::Map, 12.4, [](ScanProgress& p) { p.map_done = 480; }), "K123 · map 480/2500 · 12s"},
      {progress(123, ScanPhase::Profiles, 40.0,
                [](ScanProgress& p) {
                  p.city_count = 57;
                  p.map_failed = 1;
                  p.profiles_total = 57;
                  p.profiles_done = 50;
                }),
       "K123 · 57 cities · profiles 50/57 · 1 failure(s) · 40s"},
      {progress(7, ScanPhase::Done, 41.0, [](ScanProgress& p) { p.player_count = 55; }), "K7 · done (55 players) · 41s"},
      {progress(7, ScanPhase::Done, 0.6,
                [](ScanProgress& p) {
                  p.map_failed = 8;
                  p.profiles_failed = 4;
                }),
       "K7 · done (0 players) · 12 failure(s) · 1s"},
      {progress(-1, ScanPhase::Map, 0.0, nothing), "K-1 · map 0/2500 · 0s"},
  };
  for (const auto& c : cases) EXPECT_EQ(ScanReport::progress_text(c.progress), c.expected);
  EXPECT_EQ(phase_text(ScanPhase::Map), "Map");
  EXPECT_EQ(phase_text(ScanPhase::Profiles), "Profiles");
  EXPECT_EQ(phase_text(ScanPhase::Done), "Done");
}

TEST(CompactNumber, ShortensFromAThousandUpAndNeverBelowZero) {
  struct Case {
    std::optional<std::int64_t> n;
    const char* expected;
  };
  const Case cases[] = {
      {std::nullopt, ""},        {0, "0"},
      {999, "999"},              {1'000, "1.00K"},
      {1'500, "1.50K"},          {999'999, "1000.00K"},
      {1'000'000, "1.00M"},      {999'999'999, "1000.00M"},
      {1'234'567'890, "1.23B"},  {-5'000, "-5000"},
      {INT64_MIN, "-9223372036854775808"},
      {INT64_MAX, "9223372036.85B"},
  };
  for (const auto& c : cases) EXPECT_EQ(compact_number(c.n), c.expected);
}

TEST(NormalizePlayerName, WidthCaseAndSpacingDoNotMatter) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"full width, spaces and a tab", "  \uFF30\uFF4C\uFF41\uFF59\uFF45\uFF52   \uFF2F\uFF2E\uFF25\t", "player one"},
      {"sharp s folds to two letters", "Stra\u00DFe", "strasse"},
      {"DZ with caron: NFKC then fold", "\u01C5", "d\u017E"},
      {"empty", "", ""},
      {"white space only", " \t\u3000\u2028\u0085 ", ""},
      {"other white space between words", "a\u00A0\u1680b\u205Fc\u2029d", "a b c d"},
      {"composed and decomposed alike", "Ame\u0301lie", "am\u00E9lie"},
      {"a bad byte still compares", "ab\xFF" "c", "ab\uFFFDc"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_player_name(c.input), c.expected) << c.name;
}

}  // namespace
}  // namespace qv::players
