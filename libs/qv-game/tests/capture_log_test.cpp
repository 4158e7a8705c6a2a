#include "qv/game/capture_log.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <re2/re2.h>

#include "qv/base/fake_clock.hpp"
#include "qv/game/capture.hpp"
#include "qv/testing/owner_only.hpp"
#include "qv/testing/temp_dir.hpp"
#include "qv/codec/records.hpp"

namespace qv::game {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

codec::Bytes request_record(codec::Int route, codec::Int sequence, std::string_view body = "") {
  codec::Array first{codec::PackValue(route), codec::PackValue(sequence), codec::PackValue("build-7")};
  codec::Array payload{codec::PackValue(codec::Array{codec::PackValue(17)}), codec::PackValue(codec::Array{codec::PackValue(0)}),
                       codec::PackValue(codec::Array{}), codec::PackValue(codec::Array{})};
  return *codec::build_record(codec::PackValue(first), {codec::PackValue(payload)}, codec::as_bytes(body));
}

codec::Bytes concat(codec::Bytes a, const codec::Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<json> read_lines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<json> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

std::vector<std::string> keys(const json& object) {
  std::vector<std::string> out;
  for (const auto& item : object.items()) out.push_back(item.key());
  return out;
}

class CaptureLogTest : public ::testing::Test {
 protected:

  TrafficRecord req(const std::string& url, const codec::Bytes& body, std::string transport = "fetch") {
    return TrafficRecord{"REQ", body, url, "POST", std::move(transport), std::nullopt, std::nullopt};
  }

  qv::testing::TempDir temp_;
  const fs::path dir_ = temp_.path() / "capture";
  FakeClock clock_;
  CaptureLog log_{RealmHostMatcher("s{}.quelvane.test"), clock_};
  const std::string realm_url_ = "https://s2.quelvane.test/tarsen-realm5";
};

TEST_F(CaptureLogTest, RecordingHasEveryKindWithItsKeysInOrder) {
  const auto file = dir_ / "logs" / "capture_x_conta_9222.jsonl";
  ASSERT_TRUE(log_.begin(file, "https://quelvane.test/en/", "conta_9222"));
  const codec::Bytes body = request_record(312, 40);
  TrafficRecord hook = req(realm_url_, body);
  hook.client_ts = json(1700000000123);
  hook.b64 = "hook's own text";
  log_.write_record(hook, true, true);
  log_.write_record(TrafficRecord{"RESP", codec::as_bytes("abc"), realm_url_, "", "xhr", std::nullopt, std::nullopt},
                    true, true);
  log_.write_bridge("getNotificationsState", json::object({{"a", 1}}), R"({"method":"getNotificationsState"})");
  log_.record_probe("REQ", codec::as_bytes("xyz"), std::nullopt);
  EXPECT_EQ(log_.end(), file);
  EXPECT_TRUE(qv::testing::only_owner_can_reach(file));

  const auto lines = read_lines(file);
  ASSERT_EQ(lines.size(), 6u);
  const std::vector<std::string> traffic_keys = {"record_type", "ts", "client_ts", "url", "method", "transport", "size", "b64"};
  EXPECT_EQ(keys(lines[0]), (std::vector<std::string>{"record_type", "ts", "iso", "tab_url", "name"}));
  EXPECT_EQ(lines[0]["record_type"], "SESSION_START");
  EXPECT_EQ(lines[0]["tab_url"], "https://quelvane.test/en/");
  EXPECT_EQ(lines[0]["name"], "conta_9222");
  EXPECT_DOUBLE_EQ(lines[0]["ts"].get<double>(), 1700000000.0);
  EXPECT_TRUE(RE2::FullMatch(lines[0]["iso"].get<std::string>(),
                             R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}[+-]\d\d:\d\d)"))
      << lines[0]["iso"];
  EXPECT_EQ(keys(lines[1]), traffic_keys);
  EXPECT_EQ(lines[1]["client_ts"], 1700000000123);
  EXPECT_EQ(lines[1]["b64"], "hook's own text");
  EXPECT_EQ(lines[1]["size"], body.size());
  EXPECT_EQ(keys(lines[2]), traffic_keys);
  EXPECT_EQ(lines[2]["client_ts"], nullptr);
  EXPECT_EQ(lines[2]["b64"], "YWJj");
  EXPECT_EQ(keys(lines[3]), (std::vector<std::string>{"record_type", "ts", "method", "params", "raw"}));
  EXPECT_EQ(lines[3]["params"], json::object({{"a", 1}}));
  // The probe took the URL of the indexed map request.
  EXPECT_EQ(lines[4]["transport"], "sonda");
  EXPECT_EQ(lines[4]["url"], realm_url_);
  EXPECT_EQ(keys(lines[5]), (std::vector<std::string>{"record_type", "ts", "counts"}));
  EXPECT_EQ(lines[5]["counts"].dump(), R"({"BRIDGE":1,"MARKER":0,"REQ":2,"RESP":1})");
}

TEST_F(CaptureLogTest, ANewSessionEmptiesTheFileAndTheIndex) {
  const auto file = dir_ / "capture.jsonl";
  ASSERT_TRUE(log_.begin(file, nullptr, "a"));
  log_.write_record(req(realm_url_, request_record(312, 1)), true, true);
  log_.end();
  ASSERT_TRUE(log_.begin(file, nullptr, "a"));
  EXPECT_EQ(log_.last_request(312), std::nullopt);
  log_.end();
  EXPECT_EQ(read_lines(file).size(), 2u);
  // A capture that does not record still indexes.
  ASSERT_TRUE(log_.begin(std::nullopt, nullptr, "b"));
  log_.write_record(req(realm_url_, request_record(312, 1)), true, true);
  EXPECT_TRUE(log_.last_request(312));
  EXPECT_EQ(log_.end(), std::nullopt);
  EXPECT_TRUE(log_.last_request(312));
}

TEST_F(CaptureLogTest, BeginFailsWhenTheFileCannotBeMade) {
  fs::create_directories(dir_);
  std::ofstream(dir_ / "plain-file") << "x";
  EXPECT_FALSE(log_.begin(dir_ / "plain-file" / "capture.jsonl", nullptr, "a"));
  EXPECT_FALSE(log_.recording());
}

TEST_F(CaptureLogTest, TheSameRequestWithinFiveSecondsIsOneRecord) {
  ASSERT_TRUE(log_.begin(std::nullopt, nullptr, "a"));
  const codec::Bytes body = request_record(312, 9);
  log_.write_record(req(realm_url_, body, "fetch"), true, true);
  clock_.advance(Millis(2000));
  log_.write_record(req(realm_url_, body, "cdp"), true, true);
  EXPECT_EQ(log_.counts().at("REQ"), 1u);
  clock_.advance(Millis(4000));  // 6 s after the first
  log_.write_record(req(realm_url_, body, "cdp"), true, true);
  EXPECT_EQ(log_.counts().at("REQ"), 2u);
  // Probes never count as repeats, nor are they checked.
  log_.record_probe("REQ", body, realm_url_);
  log_.record_probe("REQ", body, realm_url_);
  EXPECT_EQ(log_.counts().at("REQ"), 4u);
  // Another body is another request.
  log_.write_record(req(realm_url_, request_record(312, 10)), true, true);
  EXPECT_EQ(log_.counts().at("REQ"), 5u);
}

TEST_F(CaptureLogTest, IndexKeepsTheLastMapRequestPerRoute) {
  ASSERT_TRUE(log_.begin(std::nullopt, nullptr, "a"));
  const codec::Bytes first = request_record(312, 1, "session-a");
  const codec::Bytes second = request_record(312, 2, "session-b");
  const codec::Bytes login = request_record(311, 3);
  const codec::Bytes other = request_record(402, 4);
  log_.write_record(req(realm_url_, concat(concat(first, other), concat(login, second))), true, true);
  EXPECT_EQ(log_.last_request(312), second);
  EXPECT_EQ(log_.last_request(311), login);
  EXPECT_EQ(log_.last_request(402), std::nullopt);
  EXPECT_EQ(log_.request_url(312), realm_url_);

  // A route-318 request is kept as its route-312 form; 318 itself is not.
  const codec::Bytes reroute = request_record(318, 77, "body");
  log_.write_record(req("https://s3.quelvane.test/tarsen-realm6", reroute), true, true);
  EXPECT_EQ(log_.last_request(312), *codec::reroute_request(reroute));
  EXPECT_EQ(log_.last_request(318), std::nullopt);
  EXPECT_EQ(log_.request_url(312), "https://s3.quelvane.test/tarsen-realm6");

  // Neither probes, nor records written without indexing, nor answers change it.
  log_.record_probe("REQ", first, "https://s9.quelvane.test/tarsen-realm1");
  log_.write_record(TrafficRecord{"RESP", first, realm_url_, "", "fetch", {}, {}}, true, true);
  EXPECT_EQ(log_.last_request(312), *codec::reroute_request(reroute));

  log_.forget_request(312);
  EXPECT_EQ(log_.last_request(312), std::nullopt);
  EXPECT_EQ(log_.request_url(312), "https://s3.quelvane.test/tarsen-realm6");
}

TEST_F(CaptureLogTest, EndpointAndLastAnswerFollowGameRecords) {
  ASSERT_TRUE(log_.begin(std::nullopt, nullptr, "a"));
  EXPECT_EQ(log_.since_last_response(), std::nullopt);
  log_.write_record(TrafficRecord{"RESP", {}, realm_url_, "", "fetch", {}, {}}, true, true);
  EXPECT_EQ(log_.endpoint_url(), realm_url_);
  clock_.advance(Millis(1500));
  EXPECT_EQ(log_.since_last_response(), std::chrono::milliseconds(1500));
  for (const char* url : {"https://quelvane.test/assets/tarsen-x.png", "https://cdn.example/x", ""}) {
    log_.write_record(TrafficRecord{"RESP", {}, url, "", "fetch", {}, {}}, true, true);
    EXPECT_EQ(log_.endpoint_url(), realm_url_) << url;
  }
  log_.write_record(TrafficRecord{"REQ", {}, "https://quelvane.test/tarsen-rating", "GET", "fetch", {}, {}}, true, true);
  EXPECT_EQ(log_.endpoint_url(), "https://quelvane.test/tarsen-rating");
  EXPECT_EQ(log_.since_last_response(), std::chrono::milliseconds(0));
}

// What the program sends through the page itself (a sweep's request, a
// probe of a candidate host) comes back as the browser's report of a POST
// to a game URL, and a probe record carries that URL too: neither may move
// the index or the endpoint, or a dead candidate host would become the
// endpoint of every later request. The game's own requests still do.
TEST_F(CaptureLogTest, OwnRequestsAndProbesLeaveTheIndexAndEndpoint) {
  ASSERT_TRUE(log_.begin(std::nullopt, nullptr, "a"));
  const codec::Bytes game = request_record(312, 1, "session");
  log_.write_record(req(realm_url_, game), true, true);

  const std::string dead_host = "https://s9.quelvane.test/tarsen-realm7";
  const codec::Bytes ours = request_record(312, 2, "session");
  log_.note_own_request(ours);
  log_.record_probe("REQ", ours, dead_host);
  log_.write_record(req(dead_host, ours, "cdp"), true, true);
  log_.record_probe("RESP", request_record(312, 2), dead_host);
  EXPECT_EQ(log_.last_request(312), game);
  EXPECT_EQ(log_.request_url(312), realm_url_);
  EXPECT_EQ(log_.endpoint_url(), realm_url_);
  EXPECT_EQ(log_.counts().at("REQ"), 3u);  // recorded all the same

  // Forgotten after a while: the same bytes from the page then count as
  // the game's.
  clock_.advance(kOwnRequestWindow + std::chrono::seconds(1));
  log_.write_record(req(dead_host, ours, "fetch"), true, true);
  EXPECT_EQ(log_.last_request(312), ours);
  EXPECT_EQ(log_.endpoint_url(), dead_host);
}

TEST(CaptureLogFileName, KeepsLettersDigitsAndHyphensOfAnyScript) {
  const std::string stamp = "20261222_010203";
  EXPECT_EQ(TrafficCapture::log_file_name(stamp, ""), "capture_20261222_010203_protocol.jsonl");
  EXPECT_EQ(TrafficCapture::log_file_name(stamp, "conta 9222/x"), "capture_20261222_010203_conta_9222_x.jsonl");
  EXPECT_EQ(TrafficCapture::log_file_name(stamp, "Jo\u00e3o-\u0416\u4e2d..\\"),
            "capture_20261222_010203_Jo\u00e3o-\u0416\u4e2d___.jsonl");
}

}  // namespace
}  // namespace qv::game
