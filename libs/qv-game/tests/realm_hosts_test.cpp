#include "qv/game/realm_hosts.hpp"

#include <atomic>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "qv/game/game_transport.hpp"
#include "qv/game/realm_host_pattern.hpp"
#include "qv/platform/files.hpp"
#include "qv/testing/temp_dir.hpp"

namespace qv::game {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kPattern = "s{}.quelvane.test";

using testing::TempDir;

void write(const fs::path& path, std::string_view text, std::ios::openmode mode = std::ios::trunc) {
  std::ofstream out(path, std::ios::binary | mode);
  out << text;
}

std::string host_n(int n) { return fill_host_pattern(kPattern, n); }

std::string answer_line(const std::string& url) {
  return R"({"record_type":"RESP","ts":1.5,"client_ts":null,"url":")" + url +
         R"(","method":"","transport":"fetch","size":3,"b64":"AAAA"})" + "\n";
}
std::string request_line(const std::string& url) {
  return R"({"record_type":"REQ","ts":1.5,"client_ts":null,"url":")" + url +
         R"(","method":"POST","transport":"cdp","size":3,"b64":"AAAA"})" + "\n";
}

TEST(RealmHostsFile, LoadKeepsOnlyRealmNumbersWithTextHosts) {
  TempDir dir;
  const auto file = dir.path() / "realms.json";
  struct Case {
    std::string text;
    std::map<std::int64_t, std::string> hosts;
  };
  const std::vector<Case> cases = {
      {R"({"hosts": {"7": "a", "x": "b", "9": 9}})", {{7, "a"}}},
      {R"({"hosts": {"5": "a", "+5": "b", "-3": "c", " 4": "d", "99999999999999999999": "e"}})",
       {{5, "b"}, {-3, "c"}}},
      {R"([1, 2])", {}},
      {R"({"hosts": ["a"]})", {}},
      {"not json", {}},
      {"\xEF\xBB\xBF{\"hosts\": {\"1\": \"a\"}}", {}},
  };
  for (const auto& c : cases) {
    write(file, c.text);
    EXPECT_EQ(RealmHosts::load(file, kPattern).hosts(), c.hosts) << c.text;
  }
  EXPECT_TRUE(RealmHosts::load(dir.path() / "missing.json").hosts().empty());
}

TEST(RealmHostsFile, SaveWritesAscendingRealmsAndKeepsADamagedFileAside) {
  TempDir dir;
  const auto file = dir.path() / "config" / "realms.json";
  fs::create_directories(file.parent_path());
  write(file, "{broken");
  auto hosts = RealmHosts::load(file, kPattern);
  ASSERT_TRUE(hosts.insert_url(12, host_n(2)));
  ASSERT_TRUE(hosts.insert_url(3, host_n(1)));
  ASSERT_TRUE(hosts.save());
  EXPECT_EQ(*platform::read_file(file),
            "{\n  \"hosts\": {\n    \"3\": \"s1.quelvane.test\",\n    \"12\": \"s2.quelvane.test\"\n  }\n}");
  int damaged_copies = 0;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    if (entry.path().filename().string().starts_with("realms.json.bad-")) {
      ++damaged_copies;
      EXPECT_EQ(*platform::read_file(entry.path()), "{broken");
    }
  }
  EXPECT_EQ(damaged_copies, 1);
  EXPECT_EQ(RealmHosts::load(file, kPattern).hosts(), hosts.hosts());
}

// When the damaged file cannot be kept aside (here it became a FIFO, which
// is never copied; on Windows, which has none, a folder), the save writes
// nothing over it and says why.
TEST(RealmHostsFile, SaveStopsWhenTheDamagedFileCannotBeKept) {
  TempDir dir;
  const auto file = dir.path() / "realms.json";
  write(file, "{broken");
  auto hosts = RealmHosts::load(file, kPattern);
  ASSERT_TRUE(hosts.insert_url(3, host_n(1)));
  fs::remove(file);
#ifdef _WIN32
  ASSERT_TRUE(fs::create_directory(file));
#else
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
#endif
  const auto saved = hosts.save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "could not keep the damaged file aside: " + file.string() + ": not a regular file");
#ifdef _WIN32
  EXPECT_TRUE(fs::is_directory(file)) << "written over";
#else
  EXPECT_TRUE(fs::is_fifo(file)) << "written over";
#endif
  // Once the file can be kept, the save goes through.
  fs::remove(file);
  write(file, "{broken again");
  EXPECT_TRUE(hosts.save());
  EXPECT_EQ(RealmHosts::load(file, kPattern).hosts(), hosts.hosts());
}

TEST(RealmHosts, InsertTakesTheHostOfAnEndpointAndOnlyGameServers) {
  RealmHosts hosts("", kPattern);
  EXPECT_TRUE(hosts.insert_url(7, "https://" + host_n(4) + "/tarsen-realm9"));
  EXPECT_EQ(hosts.host(7), host_n(4));
  EXPECT_FALSE(hosts.insert_url(7, ""));
  EXPECT_TRUE(hosts.insert_url(8, host_n(5)));
  EXPECT_FALSE(hosts.insert_url(8, host_n(5)));
  EXPECT_TRUE(hosts.insert_url(8, "S6.Quelvane.Test"));
  // Hosts outside the numbered server family are never learned.
  for (const char* foreign : {"evil.example", "https://evil.example/tarsen-realm8", "s1.quelvane.test.evil.example",
                              "xs1.quelvane.test", "s.quelvane.test"}) {
    EXPECT_FALSE(hosts.insert_url(8, foreign)) << foreign;
  }
  EXPECT_EQ(hosts.realm_url(7), "https://" + host_n(4) + "/tarsen-realm7");
  EXPECT_EQ(hosts.realm_url(9), std::nullopt);
  EXPECT_EQ(hosts.realms(), (std::vector<std::int64_t>{7, 8}));
}

// The host template's three tests over the same texts: a realm host is
// the whole text, a game URL holds "/tarsen-" or a realm host anywhere and
// no "assets", and the hook's pattern (compiled by the page's JavaScript,
// read here by the same ECMAScript grammar) holds "tarsen-" or a realm
// host. Every character of the template but "{}" is literal.
TEST(RealmHostPattern, HostsAndGameUrlsOfTheTemplate) {
  struct Case {
    std::string_view pattern;
    std::string_view text;
    bool realm_host;
    bool game_url;
    bool hook;
  };
  const Case cases[] = {
      {kPattern, "s1.quelvane.test", true, true, true},
      {kPattern, "S12.QuelVane.TEST", true, true, true},
      {kPattern, "s1xquelvane.test", false, false, false},
      {kPattern, "s1.quelvanextest", false, false, false},
      {kPattern, "s.quelvane.test", false, false, false},
      {kPattern, "sx.quelvane.test", false, false, false},
      {kPattern, "xs1.quelvane.test", false, true, true},
      {kPattern, "s1.quelvane.test.evil.example", false, true, true},
      {kPattern, "https://s3.quelvane.test/tarsen-realm5", false, true, true},
      {kPattern, "https://quelvane.test/tarsen-rating", false, true, true},
      {kPattern, "https://quelvane.test/assets/tarsen-x.png", false, false, true},
      {kPattern, "https://cdn.example/xtarsen-y", false, false, true},
      {kPattern, "https://quelvane.test/en/", false, false, false},
      {kPattern, "", false, false, false},
      {"s{}.q?v+(x).test", "s7.q?v+(x).test", true, true, true},
      {"s{}.q?v+(x).test", "s7.qvx.test", false, false, false},
      {"s{}.q?v+(x).test", "s7.vvx.test", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + std::string(c.text));
    const RealmHostMatcher matcher(c.pattern);
    EXPECT_EQ(matcher.is_realm_host(c.text), c.realm_host);
    EXPECT_EQ(matcher.is_game_url(c.text), c.game_url);
    const std::regex hook(matcher.hook_url_regex(), std::regex::ECMAScript | std::regex::icase);
    EXPECT_EQ(std::regex_search(std::string(c.text), hook), c.hook);
  }
  EXPECT_EQ(RealmHostMatcher(kPattern).hook_url_regex(), R"(tarsen-|s\d+\.quelvane\.test)");
}

TEST(RealmHosts, ParseRealmUrl) {
  EXPECT_EQ(parse_realm_url("see http://a.b-c/tarsen-realm12/x and https://d/tarsen-realm3"),
            std::make_pair(std::int64_t{12}, std::string("a.b-c")));
  EXPECT_EQ(parse_realm_url("https://a/tarsen-realm99999999999999999999"), std::nullopt);
  EXPECT_EQ(parse_realm_url("https://a/tarsen-rating1"), std::nullopt);
}

TEST(RealmHosts, CandidatesListKnownHostsOnceThenTheNumberedServers) {
  RealmHosts hosts("", kPattern);
  hosts.insert_url(1, host_n(7));
  hosts.insert_url(2, host_n(3));
  hosts.insert_url(3, host_n(7));
  const auto candidates = candidate_hosts(hosts);
  ASSERT_EQ(candidates.size(), 60u);
  EXPECT_EQ(candidates[0], host_n(7));
  EXPECT_EQ(candidates[1], host_n(3));
  EXPECT_EQ(candidates[2], host_n(1));
  EXPECT_EQ(candidates[3], host_n(2));
  EXPECT_EQ(candidates[4], host_n(4));
  EXPECT_EQ(candidates.back(), host_n(60));
}

// Answers map requests only at one endpoint; counts what it was asked.
class OneHostTransport : public GameTransport {
 public:
  explicit OneHostTransport(std::string answering_url) : answering_url_(std::move(answering_url)) {}
  TransportResult request(codec::Int route, const codec::PackValue& payload, const std::optional<std::string>& endpoint,
                          bool log, std::chrono::nanoseconds timeout) override {
    std::lock_guard lock(mutex_);
    urls_.push_back(endpoint.value_or(""));
    EXPECT_EQ(route, 312);
    EXPECT_FALSE(log);
    EXPECT_EQ(timeout, std::chrono::seconds(20));
    const codec::Int zero[] = {0};
    EXPECT_EQ(payload, map_request_payload(zero));
    if (endpoint == answering_url_) return TransportReply{{codec::FrameRecord{}}, 10};
    return tl::unexpected(TransportError{"no response in 20s", true});
  }
  std::string page_problem() override { return {}; }
  bool is_busy() override { return false; }
  std::vector<std::string> urls() {
    std::lock_guard lock(mutex_);
    return urls_;
  }

 private:
  std::mutex mutex_;
  std::string answering_url_;
  std::vector<std::string> urls_;
};

TEST(ResolveRealmUrl, FindsTheOneAnsweringHostAndSavesIt) {
  TempDir dir;
  const auto file = dir.path() / "realms.json";
  SharedRealmHosts shared{{}, RealmHosts(file, kPattern)};
  shared.hosts.insert_url(1, host_n(9));
  std::atomic<bool> stop{false};
  OneHostTransport transport(realm_endpoint_url(host_n(3), 42));

  EXPECT_EQ(resolve_realm_url(shared, 42, stop, transport), realm_endpoint_url(host_n(3), 42));
  // The known host first, then the numbered servers in order up to the one that answered.
  EXPECT_EQ(transport.urls(), (std::vector<std::string>{realm_endpoint_url(host_n(9), 42),
                                                        realm_endpoint_url(host_n(1), 42),
                                                        realm_endpoint_url(host_n(2), 42),
                                                        realm_endpoint_url(host_n(3), 42)}));
  EXPECT_EQ(RealmHosts::load(file, kPattern).host(42), host_n(3));

  // Known now: answered without any request.
  EXPECT_EQ(resolve_realm_url(shared, 42, stop, transport), realm_endpoint_url(host_n(3), 42));
  EXPECT_EQ(transport.urls().size(), 4u);
}

TEST(ResolveRealmUrl, StopOrNoAnswerGivesNothing) {
  SharedRealmHosts shared{{}, RealmHosts("", kPattern)};
  std::atomic<bool> stop{true};
  OneHostTransport transport("https://nowhere/tarsen-realm5");
  EXPECT_EQ(resolve_realm_url(shared, 5, stop, transport), std::nullopt);
  EXPECT_TRUE(transport.urls().empty());
  stop = false;
  EXPECT_EQ(resolve_realm_url(shared, 5, stop, transport), std::nullopt);
  EXPECT_EQ(transport.urls().size(), 60u);
  EXPECT_TRUE(shared.hosts.hosts().empty());
}

TEST(ScanLogs, LearnsFromAnswersOnlyAndReadsEachCompleteLineOnce) {
  TempDir dir;
  const auto logs = dir.path() / "logs";
  fs::create_directories(logs);
  RealmHosts hosts(dir.path() / "realms.json", kPattern);
  const auto log = logs / "capture_1_conta_9222.jsonl";

  // A probe that was never answered, a foreign host, two endpoints on one
  // answer line, and a last line still being written.
  const std::string first = request_line(realm_endpoint_url(host_n(1), 4)) +
                            answer_line(realm_endpoint_url("evil.example", 4)) +
                            answer_line(realm_endpoint_url(host_n(2), 5) + " " + realm_endpoint_url(host_n(3), 6));
  const std::string partial = answer_line(realm_endpoint_url(host_n(8), 7));
  write(log, first + partial.substr(0, 40));
  write(logs / "other.json", answer_line(realm_endpoint_url(host_n(9), 9)));

  EXPECT_EQ(scan_logs_for_realms(hosts, logs), 2u);
  EXPECT_EQ(hosts.hosts(), (std::map<std::int64_t, std::string>{{5, host_n(2)}, {6, host_n(3)}}));
  EXPECT_EQ(RealmHosts::load(dir.path() / "realms.json", kPattern).hosts(), hosts.hosts());
  auto state = nlohmann::json::parse(*platform::read_file(logs / std::string(kRealmScanFileName)));
  EXPECT_EQ(state, (nlohmann::json{{log.filename().string(), first.size()}}));

  // The finished line is read next time; nothing else is read again.
  write(log, partial.substr(40), std::ios::app);
  EXPECT_EQ(scan_logs_for_realms(hosts, logs), 1u);
  EXPECT_EQ(hosts.host(7), host_n(8));
  EXPECT_EQ(scan_logs_for_realms(hosts, logs), 0u);

  // A log shorter than its stored position is read again from the start: it
  // teaches realm 4 a new host now.
  write(log, answer_line(realm_endpoint_url(host_n(11), 4)));
  EXPECT_EQ(scan_logs_for_realms(hosts, logs), 1u);
  EXPECT_EQ(hosts.host(4), host_n(11));

  // A log that is gone leaves the scan record.
  fs::remove(log);
  write(logs / "capture_2.jsonl", "");
  EXPECT_EQ(scan_logs_for_realms(hosts, logs), 0u);
  state = nlohmann::json::parse(*platform::read_file(logs / std::string(kRealmScanFileName)));
  EXPECT_EQ(state, nlohmann::json::object());
}

TEST(ScanLogs, ALineLongerThanTheReadBufferStillCounts) {
  TempDir dir;
  RealmHosts hosts(dir.path() / "realms.json", kPattern);
  std::string line = answer_line(realm_endpoint_url(host_n(5), 77));
  line.insert(line.size() - 3, std::string(9u << 20, 'A'));
  write(dir.path() / "big.jsonl", line + answer_line(realm_endpoint_url(host_n(6), 78)));
  EXPECT_EQ(scan_logs_for_realms(hosts, dir.path()), 2u);
  EXPECT_EQ(hosts.host(77), host_n(5));
  EXPECT_EQ(hosts.host(78), host_n(6));
}

TEST(RealmSelection, Syntax) {
  const std::vector<std::int64_t> any = {};
  auto range = [](std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> out;
    for (auto k = from; k <= to; ++k) out.push_back(k);
    return out;
  };
  struct Case {
    std::string text;
    std::vector<std::int64_t> known;
    std::vector<std::int64_t> expected;
  };
  const std::vector<Case> cases = {
      {"1,2,3", any, {1, 2, 3}},
      {"10 - 12; 3", any, {10, 11, 12, 3}},
      {"12-10", any, {12, 11, 10}},
      {"5-900", any, {5}},
      {"5-505", any, range(5, 505)},
      {"0, 4, 4", any, {4}},
      {"1?", any, range(10, 19)},
      {"?", any, range(1, 9)},
      {"??", any, range(10, 99)},
      {"1*", {3, 100, 15, 10}, {10, 15, 100}},
      {"???", {3, 10, 150, 999}, {150, 999}},
      {"x", any, {}},
      {"r7,  8;;9", any, {7, 8, 9}},
      {"99999999999999999999, 2", any, {2}},
      {"9223372036854775806-9223372036854775807", any, {9223372036854775806, 9223372036854775807}},
      {"9223372036854775807-9223372036854775806", any, {9223372036854775807, 9223372036854775806}},
      {"9223372036854775807", any, {9223372036854775807}},
      {"1-0", any, {1}},
      {"0-2", any, {1, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_realm_selection(c.text, c.known), c.expected) << c.text;
}

}  // namespace
}  // namespace qv::game
