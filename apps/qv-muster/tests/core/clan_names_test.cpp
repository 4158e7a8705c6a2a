#include "publishing/clan_names.hpp"

#include <gtest/gtest.h>

namespace qv::muster {
namespace {

using codec::Array;
using codec::PackValue;
using Clans = std::vector<std::pair<std::int64_t, std::string>>;

PackValue arr(std::initializer_list<PackValue> items) { return PackValue(Array(items)); }

TEST(ClanNamesInReplyTest, FindsClanEntriesAtAnyDepth) {
  const codec::Int kTooBig = static_cast<codec::Int>(std::numeric_limits<std::int64_t>::max()) + 1;
  codec::Map map;
  map.insert_or_assign("clan", arr({arr({5}), 1, "T", "In a map"}));
  struct Case {
    const char* name;
    std::vector<PackValue> values;
    Clans clans;
  };
  const Case kCases[] = {
      {"the list itself", {arr({12}), 3, "ABC", "Red Lions"}, {{12, "Red Lions"}}},
      {"a boolean id and flag", {arr({true}), false, "T", "One"}, {{1, "One"}}},
      {"extra elements", {arr({-4}), 0, "T", "Neg", PackValue(), 9}, {{-4, "Neg"}}},
      {"nested, last array first",
       {arr({arr({arr({1}), 0, "A", "First"}), 7}), arr({arr({2}), 0, "B", "Second"})},
       {{2, "Second"}, {1, "First"}}},
      {"two ids: not a match, its nested arrays are searched",
       {arr({1, 2}), 0, "T", "Pair", arr({arr({3}), 0, "C", "Inner"})},
       {{3, "Inner"}}},
      {"a match is not searched further",
       {arr({8}), 0, "T", "Outer", arr({arr({9}), 0, "U", "Hidden"})},
       {{8, "Outer"}}},
      {"too short", {arr({8}), 0, "T"}, {}},
      {"name not a text", {arr({8}), 0, "T", 5}, {}},
      {"flag a float", {arr({8}), 1.0, "T", "X"}, {}},
      {"id beyond 64 bits", {arr({PackValue(kTooBig)}), 0, "T", "X"}, {}},
      {"maps are not entered", {PackValue(map)}, {}},
  };
  for (const Case& c : kCases) {
    // The reader takes decoded values: the built ones go in as a document.
    const auto document = codec::PackDocument::copy_of(PackValue(Array(c.values.begin(), c.values.end())));
    EXPECT_EQ(clan_names_in_reply(*document.root().if_array()), c.clans) << c.name;
  }
}

}  // namespace
}  // namespace qv::muster
