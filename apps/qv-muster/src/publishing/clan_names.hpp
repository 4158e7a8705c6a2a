// The clans named in one record of the game's clan-names reply.
//
// The reply nests each clan as an array [[id], flag, tag, name, ...] at a
// depth that varies, so the reader walks every nested array instead of
// relying on one position. Pure; any thread.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "qv/codec/pack_node.hpp"

namespace qv::muster {

// (clan id, clan name) of every array in `values` (depth first, the last
// nested array first; maps are not entered) that has at least 4 elements:
// an array of exactly one integer within signed 64 bits (a Bool counts as
// 0 or 1), then a Bool or Int, then two texts, the second being the name.
// A matching array is not searched further.
std::vector<std::pair<std::int64_t, std::string>> clan_names_in_reply(codec::NodeList values);

}  // namespace qv::muster
