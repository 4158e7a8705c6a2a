#include "qv/base/path_text.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "qv/testing/temp_dir.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(PathText, Utf16ConversionReplacesEachBrokenSequence) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"", u""},
      {"plain", u"plain"},
      {"A\xC3\xA7\xC3\xA3o", u"A\u00E7\u00E3o"},                    // two-byte letters
      {"\xE5\x90\x8D\xE5\x89\x8D", u"\u540D\u524D"},                 // three bytes
      {"\xF0\x9F\x98\x80", u"\U0001F600"},                           // four bytes: a surrogate pair
      {"a\xFF" "b", u"a\uFFFDb"},                                    // not a lead byte
      {"\x80", u"\uFFFD"},                                           // a lone continuation byte
      {"\xC3", u"\uFFFD"},                                           // cut short at the end
      {"\xE5\x90" "x", u"\uFFFD\uFFFDx"},                            // cut short before a letter
      {"\xC0\x80", u"\uFFFD\uFFFD"},                                 // an overlong zero
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},                       // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},             // above U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16_from_utf8(c.utf8), c.utf16) << c.utf8;
  }
  EXPECT_EQ(utf8_from_utf16(u"A\u00E7\u540D\U0001F600"), "A\xC3\xA7\xE5\x90\x8D\xF0\x9F\x98\x80");
  // A lone surrogate, high or low, is no character.
  EXPECT_EQ(utf8_from_utf16(std::u16string(u"a") + char16_t(0xD83D) + u"b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8_from_utf16(std::u16string(1, char16_t(0xDE00))), "\xEF\xBF\xBD");
}

// A name beyond ASCII reaches the file system as the same characters and
// comes back as the same text.
TEST(PathText, NonAsciiNamesMakeTheFilesTheyName) {
  qv::testing::TempDir dir;
  const std::string name = "Conta A\xC3\xA7\xC3\xA3o \xE5\x90\x8D\xE5\x89\x8D \xF0\x9F\x98\x80.txt";
  const fs::path file = dir.path() / path_from_utf8(name);
  std::ofstream(file) << "x";
  int found = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    ++found;
    EXPECT_EQ(path_to_utf8(entry.path().filename()), name);
    const std::u8string u8 = entry.path().filename().u8string();
    EXPECT_EQ(std::string(u8.begin(), u8.end()), name);
  }
  EXPECT_EQ(found, 1);
  EXPECT_TRUE(path_from_utf8("").empty());
}

}  // namespace
}  // namespace qv
