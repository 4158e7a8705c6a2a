// Builds the player scan's game traffic for tests: city entities as they
// sit in a map chunk's march list, and route-402 profile answers.
//
// Used by the player scan's tests and the local game stand-in. Pure
// functions; safe from any thread.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "qv/codec/pack_value.hpp"

namespace qv::codec::testing {

// One city on the map, owned by one player.
struct WorldCity {
  Int owner_id = 1;
  Int k = 0;
  Int x = 0;
  Int y = 0;
  std::string name = "city";   // element 0
  std::string label = "";      // first item of element 4
  Int marker = 0;              // element 39
};

// One player's profile.
struct WorldPlayer {
  Int id = 1;
  std::string account;            // element 1
  std::string name;               // element 2
  std::optional<Int> might;       // element 10; Nil when absent
  std::optional<Int> clan_id;     // element 11 as [id]; 0 when absent
  std::string clan;               // element 13
  Int k = 0;                      // element 15: [k, x, y]
  Int x = 0;
  Int y = 0;
};

// A city entity of 40 elements: type 2 (element 3), owner (element 2),
// place (elements 17 and 18), marker (element 39). Its elements 21 and 22
// are Nil, so that no reader of marches takes it for one.
PackValue city_entity(const WorldCity& city);

// A profile list of 18 elements.
PackValue profile_item(const WorldPlayer& player);

// A route-402 answer: one record whose first header value is [402,
// sequence] and whose one further value is the list of the profiles.
Bytes profiles_answer(Int sequence, const std::vector<WorldPlayer>& players);

// One clan of a clan-names answer.
struct WorldClan {
  Int id = 0;
  std::string tag;
  std::string name;
};

// A route-15200 answer: one record whose first header value is [15200,
// sequence] and whose one further value lists each clan as
// [[id], 1, tag, name].
Bytes clan_names_answer(Int sequence, const std::vector<WorldClan>& clans);

}  // namespace qv::codec::testing
