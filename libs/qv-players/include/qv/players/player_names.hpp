// Two small texts around scanned players: the key under which player names
// are compared, and a player's might in short form. Pure functions; safe
// from any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::players {

// NFKC, then full case folding, then every run of white space (the Unicode
// White_Space property) made one space, with none at either end: the
// full-width "Ｐｌａｙｅｒ ＯＮＥ" with extra spaces gives "player one",
// "Straße" gives "strasse". Text that is not valid UTF-8 has each bad byte
// read as U+FFFD first, so that it still compares.
std::string normalize_player_name(std::string_view name);

// "" for nothing; from 1,000 on the value in thousands, millions or
// billions with two decimals and "K", "M" or "B" (999,999 gives "1000.00K");
// anything smaller, negative numbers included, in plain decimal.
std::string compact_number(std::optional<std::int64_t> n);

}  // namespace qv::players
