// The Windows command line: every argument must come back from the
// program's own parser (CommandLineToArgvW) exactly as it was passed, so a
// profile folder ending in a backslash cannot swallow the arguments after
// it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qv/platform/process.hpp"

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>

#include "win32_text.hpp"
#endif

namespace qv::platform {
namespace {

TEST(QuoteArgument, FollowsTheWindowsRules) {
  const std::pair<std::string, std::string> cases[] = {
      {"--no-first-run", "--no-first-run"},
      {R"(C:\a\b)", R"(C:\a\b)"},  // nothing to quote: backslashes stay
      {"", R"("")"},               // an empty argument still counts
      {"a b", R"("a b")"},
      {"tab\there", "\"tab\there\""},
      {"line\nbreak", "\"line\nbreak\""},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a"b)", R"("a\"b")"},
      {R"(C:\My Profile\)", R"("C:\My Profile\\")"},
      {R"(--user-data-dir=C:\Users\A B\\)", R"("--user-data-dir=C:\Users\A B\\\\")"},
      {R"(a\"b c)", R"("a\\\"b c")"},
      {R"(a\\b c)", R"("a\\b c")"},  // backslashes before no quote stay as they are
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(quote_argument(in), out) << in;
  EXPECT_EQ(join_arguments({"--a", "", "C:\\P F\\", "x"}), R"(--a "" "C:\P F\\" x)");
  EXPECT_EQ(join_arguments({}), "");
}

#ifdef _WIN32
// What the started program reads: the system's own parser of command lines.
std::vector<std::string> parsed(const std::string& command_line) {
  int count = 0;
  LPWSTR* words = ::CommandLineToArgvW(win32::widen(command_line).c_str(), &count);
  std::vector<std::string> out;
  if (words == nullptr) return out;
  for (int i = 1; i < count; ++i) out.push_back(win32::narrow(words[i]));  // [0] is the program
  ::LocalFree(words);
  return out;
}

TEST(QuoteArgument, RoundTripsThroughCommandLineToArgv) {
  const std::vector<std::vector<std::string>> lists = {
      {"--remote-debugging-port=9222", R"(--user-data-dir=C:\Users\Ana Lu\.quelvane_profiles\Conta 1\)",
       "--no-first-run", "https://quelvane.test/en/"},
      {"", "a", ""},
      {R"(\)", R"(\\)", R"(")", R"(\")", R"(\\")", R"(a\\\"b)", R"(\\server\share\)"},
      {"spaces  inside  ", " lead", "trail ", "tab\t", "quote\"in\"side"},
      {"Perfil é ü 日本 \xF0\x9F\x98\x80", R"(C:\Usuários\José\)"},
  };
  for (const auto& args : lists) {
    const std::string line = R"("C:\Program Files\Browser\browser.exe" )" + join_arguments(args);
    EXPECT_EQ(parsed(line), args) << line;
  }
}
#endif

}  // namespace
}  // namespace qv::platform
