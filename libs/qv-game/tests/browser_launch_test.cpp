// Browser settings, the search for the executable, the command line and the
// choice of the game tab: everything of the start that needs no browser.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "qv/base/fake_clock.hpp"
#include "qv/game/browser.hpp"
#include "qv/testing/chromium_harness.hpp"
#include "qv/platform/folders.hpp"
#include "qv/platform/process.hpp"
#include "qv/testing/environment.hpp"
#include "qv/testing/other_user.hpp"
#include "qv/testing/owner_only.hpp"

namespace qv::game {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A program that starts and ends at once, whatever its arguments.
#ifdef _WIN32
const std::string kEndsAtOnce =
    (platform::known_folder(platform::KnownFolder::Windows) / "System32" / "hostname.exe").string();
#else
const std::string kEndsAtOnce = "/bin/true";
#endif

TEST(BrowserSettingsTest, ReadsKeysAndFallsBackPerKey) {
  const auto defaults = BrowserSettings::from_section(json());
  EXPECT_EQ(defaults.cdp_host, "127.0.0.1");
  EXPECT_EQ(defaults.game_url, "https://quelvane.com/en/");
  EXPECT_EQ(defaults.game_url_filter, "quelvane.com");
  EXPECT_EQ(defaults.realm_host_pattern, "s{}.quelvane.com");
  EXPECT_EQ(defaults.custom_executable_path, "");
  EXPECT_EQ(defaults.window_width, 1920);
  EXPECT_EQ(defaults.window_height, 1080);
  EXPECT_TRUE(defaults.start_maximized);
  EXPECT_EQ(BrowserSettings::from_section(json::array({1, 2})).window_width, 1920);

  const auto read = BrowserSettings::from_section(json::parse(R"({
    "cdp_host": "localhost", "game_url": "https://quelvane.test/en/", "game_url_filter": "QuelVane.TEST/ÉN",
    "realm_host_pattern": "s{}.quelvane.test", "custom_executable_path": 5, "start_maximized": "no",
    "window_width": -640, "window_height": 0})"));
  EXPECT_EQ(read.cdp_host, "localhost");
  EXPECT_EQ(read.game_url, "https://quelvane.test/en/");
  EXPECT_EQ(read.game_url_filter, "quelvane.test/én");  // lower-cased, beyond ASCII too
  EXPECT_EQ(read.realm_host_pattern, "s{}.quelvane.test");
  EXPECT_EQ(read.custom_executable_path, "");  // wrong type: default
  EXPECT_TRUE(read.start_maximized);
  EXPECT_EQ(read.window_width, -640);  // negative integers are kept
  EXPECT_EQ(read.window_height, 1080);
}

TEST(BrowserSettingsTest, WindowSizeTakesOnlyNonZeroIntegers) {
  const struct {
    const char* value;
    std::int64_t width;
  } cases[] = {
      {"800", 800}, {"0", 1920}, {"800.5", 1920}, {"800.0", 1920}, {"\"800\"", 1920},
      {"true", 1920}, {"9223372036854775807", INT64_MAX}, {"9223372036854775808", 1920},
  };
  for (const auto& c : cases) {
    const auto settings = BrowserSettings::from_section(json::parse(fmt::format(R"({{"window_width": {}}})", c.value)));
    EXPECT_EQ(settings.window_width, c.width) << c.value;
  }
}

TEST(BrowserLaunchArgsTest, QuoteArgument) {
  const std::pair<const char*, const char*> cases[] = {
      {"--no-first-run", "--no-first-run"},
      {R"(C:\a\b)", R"(C:\a\b)"},
      {"--user-data-dir=C:\\My Profile", "\"--user-data-dir=C:\\My Profile\""},
      {"tab\there", "\"tab\there\""},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a"b)", R"("a\"b")"},
      {"", R"("")"},
      {R"(--user-data-dir=C:\My Profile\)", R"("--user-data-dir=C:\My Profile\\")"},
      {R"(a\"b c)", R"("a\\\"b c")"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(quote_argument(in), out) << in;
}

TEST(BrowserLaunchArgsTest, CommandLineInOrderWithoutOpenOrigins) {
  BrowserSettings settings = BrowserSettings::from_section(
      json::parse(R"({"start_maximized": false, "window_width": 0})"));
  auto args = launch_arguments(settings, 9333, "/tmp/a profile", "https://quelvane.test/en/", {"--headless"});
  std::erase(args, "--no-sandbox");  // who runs the program decides it (below)
  const std::vector<std::string> expected = {
      "--remote-debugging-port=9333", "--user-data-dir=/tmp/a profile", "--no-first-run",
      "--no-default-browser-check", "--disable-backgrounding-occluded-windows", "--disable-renderer-backgrounding",
      "--disable-background-timer-throttling", "--disable-session-crashed-bubble", "--disable-translate",
      "--window-size=1920,1080", "--headless", "https://quelvane.test/en/"};
  EXPECT_EQ(args, expected);

  settings.start_maximized = true;
  const auto maximized = launch_arguments(settings, 1, "p", "about:blank", {});
  EXPECT_NE(std::find(maximized.begin(), maximized.end(), "--start-maximized"), maximized.end());
  for (const auto& arg : maximized) EXPECT_EQ(arg.find("remote-allow-origins"), std::string::npos);
}

// The browser's sandbox cannot run as root, so only root's command line
// turns it off; any other user keeps it. Each user is asked for real: root
// here, "nobody" in a child process. On Windows every user keeps it, an
// administrator too.
TEST(BrowserLaunchArgsTest, OnlyRootTurnsTheSandboxOff) {
  const auto turns_sandbox_off = [] {
    const auto args = launch_arguments(BrowserSettings{}, 9222, "/tmp/p", "about:blank", {});
    return std::find(args.begin(), args.end(), "--no-sandbox") != args.end();
  };
#ifdef _WIN32
  EXPECT_FALSE(turns_sandbox_off());
#else
  const bool root = ::geteuid() == 0;
  if (root) {
    EXPECT_TRUE(turns_sandbox_off()) << "as root";
  } else {
    EXPECT_FALSE(turns_sandbox_off()) << "as uid " << ::geteuid();
    GTEST_SKIP() << "the root case needs root";
  }
  if (const auto why = qv::testing::other_user_unavailable()) GTEST_SKIP() << *why;
  auto child = qv::testing::OtherUserChild::start([&](int out) {
    const char* answer = turns_sandbox_off() ? "off\n" : "kept\n";
    return ::write(out, answer, std::strlen(answer)) < 0 ? 1 : 0;
  });
  ASSERT_TRUE(child);
  EXPECT_EQ(child->read_line(std::chrono::seconds(10)), "kept") << "as nobody";
#endif
}

TEST(BrowserLaunchArgsTest, ExpandEnvironment) {
  const qv::testing::ScopedEnv folder("QV_TEST_FOLDER", "/opt/x");
  const qv::testing::ScopedEnv unset("QV_TEST_UNSET", std::nullopt);
  const std::pair<const char*, const char*> cases[] = {
      {"%QV_TEST_FOLDER%/chrome", "/opt/x/chrome"},
      {"%QV_TEST_UNSET%/chrome", "%QV_TEST_UNSET%/chrome"},
      {"a%QV_TEST_FOLDER%b%QV_TEST_FOLDER%", "a/opt/xb/opt/x"},
      {"50% off", "50% off"},
      {"%QV_TEST_FOLDER%%", "/opt/x%"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(expand_environment(in), out) << in;
}

TEST(BrowserLaunchArgsTest, CustomExecutableWinsOnlyWhenItExists) {
  const auto folder = platform::known_folder(platform::KnownFolder::Temp) / "qv-browser-exe-test";
  fs::create_directories(folder);
  const auto exe = folder / "my-browser";
  std::ofstream(exe) << "#!/bin/sh\n";

  BrowserSettings settings;
  settings.custom_executable_path = exe.string();
  EXPECT_EQ(find_browser_executable(settings), exe);

  // A custom path that does not exist falls back to the usual places, as
  // does an empty one; this machine has chromium there (on Windows: the
  // user's own Chrome, put where its installer puts it).
#ifdef _WIN32
  fs::create_directories(folder / "Google" / "Chrome" / "Application");
  std::ofstream(folder / "Google" / "Chrome" / "Application" / "chrome.exe") << "MZ";
  const qv::testing::ScopedEnv local_app_data("LocalAppData", folder.string());
#endif
  settings.custom_executable_path = (folder / "missing").string();
  const auto fallback = find_browser_executable(settings);
  ASSERT_TRUE(fallback);
  EXPECT_NE(*fallback, folder / "missing");
  settings.custom_executable_path.clear();
  EXPECT_EQ(find_browser_executable(settings), fallback);
  fs::remove_all(folder);
}

TEST(BrowserLaunchArgsTest, LaunchReportsFailuresAndWaitsOnlyItsTries) {
  FakeClock clock;
  const auto port = qv::testing::ChromiumHarness::free_port();
  const auto root = platform::known_folder(platform::KnownFolder::Temp) / "qv-launch-test";
  fs::remove_all(root);
  fs::create_directories(root);
  std::ofstream(root / "a file") << "x";

  // A program that starts and ends at once: the endpoint never answers,
  // and the launch still succeeds after its 30 tries.
  BrowserSettings settings;
  settings.custom_executable_path = kEndsAtOnce;
  DevToolsBrowser silent(settings, port, root / "profile", clock);
  EXPECT_TRUE(silent.launch());
  EXPECT_TRUE(silent.launched_pid());
  EXPECT_TRUE(fs::is_directory(root / "profile"));
  // It holds the account's session: the user's alone.
  EXPECT_TRUE(qv::testing::only_owner_can_reach(root / "profile"));
  EXPECT_EQ(clock.elapsed(), std::chrono::milliseconds(30 * 300));

  // A profile folder that cannot be made fails before anything starts.
  DevToolsBrowser blocked(settings, port, root / "a file" / "profile", clock);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(blocked.launch());
  const auto errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors.rfind("[Error] Failed to create the browser profile: ", 0), 0u) << errors;
  EXPECT_FALSE(blocked.launched_pid());
  fs::remove_all(root);
}

TEST(BrowserLaunchArgsTest, ControlTargetChoice) {
  const auto list = [](const char* text) { return json::parse(text); };
  const struct {
    const char* name;
    const char* list;
    std::optional<std::string> chosen;  // id
  } cases[] = {
      {"the filter in the address, any type",
       R"([{"id":"a","type":"page","url":"https://x.test/"},{"id":"b","type":"iframe","url":"https://QUELVANE.com/en/"}])",
       "b"},
      {"the game's name in the title",
       R"([{"id":"a","type":"page","url":"https://x.test/"},{"id":"b","type":"page","url":"https://y.test/","title":"Play Quelvane"}])",
       "b"},
      {"else the first ordinary page",
       R"([{"id":"w","type":"service_worker","url":"https://x.test/sw.js"},{"id":"e","type":"page","url":"chrome-extension://abc/"},{"id":"p","type":"page","url":"about:blank"}])",
       "p"},
      {"only extension pages: none",
       R"([{"id":"e","type":"page","url":"chrome-extension://abc/"},{"id":"w","type":"worker","url":"https://x.test/"}])",
       std::nullopt},
      {"not a list", R"({"id":"a"})", std::nullopt},
      {"fields of the wrong type read as empty", R"([{"id":"a","type":7,"url":null,"title":["quelvane"]}])",
       std::nullopt},
  };
  for (const auto& c : cases) {
    const auto chosen = choose_control_target(list(c.list), "quelvane.com");
    EXPECT_EQ(chosen ? std::optional(chosen->id) : std::nullopt, c.chosen) << c.name;
  }
}

TEST(KeyCodeTest, TypedCharactersAndNamedKeys) {
  const struct {
    const char* c;
    const char* code;
    int vk;
  } cases[] = {
      {"a", "KeyA", 65}, {"Z", "KeyZ", 90}, {"1", "Digit1", 49}, {" ", "Space", 32}, {",", "Comma", 188},
      {".", "Period", 190}, {"-", "Minus", 189}, {"é", "KeyÉ", 201},
      // Outside the key table the code point would name a key ("#" End,
      // "(" Down, "!" PageUp): these go with key code 0.
      {"#", "#", 0}, {"(", "(", 0}, {"!", "!", 0}, {"'", "'", 0}, {"@", "@", 0},
  };
  for (const auto& c : cases) {
    const auto key = key_code_for_char(c.c);
    EXPECT_EQ(key.code, c.code) << c.c;
    EXPECT_EQ(key.virtual_key, c.vk) << c.c;
  }
  EXPECT_EQ(virtual_key_for_name("Tab"), 9);
  EXPECT_EQ(virtual_key_for_name("Enter"), 13);
  EXPECT_EQ(virtual_key_for_name("Escape"), 27);
  EXPECT_EQ(virtual_key_for_name("Backspace"), 8);
  EXPECT_EQ(virtual_key_for_name("F5"), 0);
}

}  // namespace
}  // namespace qv::game
