#include "qv/game/page_transport.hpp"

#include <mutex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "capture/capture_base64.hpp"
#include "qv/codec/decoder.hpp"
#include "qv/codec/records.hpp"

namespace qv::game {
namespace {

using json = nlohmann::json;
using codec::Array;
using codec::PackValue;

PackValue payload_17() {
  const codec::Int ids[] = {17};
  return map_request_payload(ids);
}

codec::Bytes template_record(codec::Int sequence, std::string_view body = "session-body") {
  Array first{PackValue(codec::Int{312}), PackValue(sequence), PackValue("client-7")};
  return *codec::build_record(PackValue(first), {payload_17()}, codec::as_bytes(body));
}

codec::Bytes answer_record(codec::Int route, std::vector<PackValue> values) {
  return *codec::build_record(PackValue(Array{PackValue(route), PackValue(codec::Int{1})}), values);
}

// The page as the transport sees it: a captured request, a probe log, and
// scripted answers to window.__qvPost.
class FakePage : public TransportPage {
 public:
  std::optional<codec::Bytes> last_request(codec::Int route) const override {
    std::lock_guard lock(mutex);
    return route == 312 ? captured : std::nullopt;
  }
  std::optional<std::string> request_url(codec::Int route) const override {
    std::lock_guard lock(mutex);
    return route == 312 ? captured_url : std::nullopt;
  }
  void record_probe(std::string_view kind, codec::ByteView body, const std::optional<std::string>& url) override {
    std::lock_guard lock(mutex);
    probes.push_back(std::string(kind) + " " + url.value_or("") + " " + std::to_string(body.size()));
  }
  void note_own_request(codec::ByteView body) override {
    std::lock_guard lock(mutex);
    noted.emplace_back(body.begin(), body.end());
  }
  tl::expected<json, TransportError> evaluate(const std::string& expression, std::chrono::nanoseconds) override {
    std::lock_guard lock(mutex);
    std::string b64_literal;
    std::string url_literal;
    EXPECT_TRUE(RE2::FullMatch(expression, R"(window\.__qvPost\(("[^"]*"), ("[^"]*")\))", &b64_literal, &url_literal))
        << expression;
    sent.push_back(*detail::base64_decode(json::parse(b64_literal).get<std::string>()));
    EXPECT_NE(std::find(noted.begin(), noted.end(), sent.back()), noted.end()) << "posted without being noted as ours";
    urls.push_back(json::parse(url_literal).get<std::string>());
    return answer;
  }
  std::string page_problem() const override { return "the game crashed: x"; }
  bool is_busy() const override { return true; }

  // The request the transport sent last, decoded.
  codec::FrameRecord last_sent() {
    auto frames = codec::split_frames(sent.back());
    EXPECT_EQ(frames.size(), 1u);
    return frames.front();
  }

  mutable std::mutex mutex;
  std::optional<codec::Bytes> captured = template_record(500);
  std::optional<std::string> captured_url = "https://s2.quelvane.test/tarsen-realm5";
  tl::expected<json, TransportError> answer = json("{}");
  std::vector<codec::Bytes> noted;
  std::vector<codec::Bytes> sent;
  std::vector<std::string> urls;
  std::vector<std::string> probes;
};

json ok_answer(const codec::Bytes& bytes) {
  return json(json{{"ok", true}, {"url", "x"}, {"b64", detail::base64_encode(bytes)}}.dump());
}

class PageTransportTest : public ::testing::Test {
 protected:
  TransportResult send(bool log = false, std::optional<std::string> endpoint = std::nullopt) {
    return transport_.request(312, payload_17(), endpoint, log, std::chrono::seconds(20));
  }
  std::shared_ptr<FakePage> page_ = std::make_shared<FakePage>();
  PageTransport transport_{page_};
};

TEST_F(PageTransportTest, WithoutACapturedMapRequestNothingIsSent) {
  for (auto captured : {std::optional<codec::Bytes>(), std::optional<codec::Bytes>(codec::Bytes{1, 2, 3})}) {
    page_->captured = captured;
    const auto result = send();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "no map request captured yet (move the game map once).");
    EXPECT_TRUE(result.error().no_answer);
  }
  EXPECT_TRUE(page_->sent.empty());
}

TEST_F(PageTransportTest, RebuildsThePagesRequestWithRisingSequenceNumbers) {
  page_->answer = ok_answer(answer_record(312, {PackValue("chunk")}));
  ASSERT_TRUE(send());
  auto frame = page_->last_sent();
  EXPECT_EQ(frame.route, 312);
  ASSERT_NE(frame.tag, nullptr);
  EXPECT_EQ(*frame.tag, PackValue(codec::Int{501}));
  EXPECT_EQ(codec::to_values(frame.values), std::vector<PackValue>{payload_17()});
  EXPECT_EQ(frame.body, codec::Bytes(codec::as_bytes("session-body").begin(), codec::as_bytes("session-body").end()));
  // Both lengths: the whole request, and the header up to the body.
  const auto& bytes = page_->sent.back();
  EXPECT_EQ(bytes[0] | bytes[1] << 8, static_cast<int>(bytes.size()));
  EXPECT_EQ(bytes[4] | bytes[5] << 8, static_cast<int>(bytes.size() - 12));
  // The rest of the template's first header value goes along.
  codec::PackReader reader(bytes, 8);
  EXPECT_EQ(*codec::decode_value(reader), PackValue(Array{PackValue(codec::Int{312}), PackValue(codec::Int{501}), PackValue("client-7")}));
  EXPECT_EQ(page_->urls.back(), "https://s2.quelvane.test/tarsen-realm5");

  ASSERT_TRUE(send(false, "https://s4.quelvane.test/tarsen-realm9"));
  EXPECT_EQ(*page_->last_sent().tag, PackValue(codec::Int{502}));
  EXPECT_EQ(page_->urls.back(), "https://s4.quelvane.test/tarsen-realm9");

  page_->captured = template_record(900);
  ASSERT_TRUE(send());
  EXPECT_EQ(*page_->last_sent().tag, PackValue(codec::Int{901}));
  page_->captured = template_record(20);
  ASSERT_TRUE(send());
  EXPECT_EQ(*page_->last_sent().tag, PackValue(codec::Int{902}));

  EXPECT_EQ(transport_.page_problem(), "the game crashed: x");
  EXPECT_TRUE(transport_.is_busy());
}

TEST_F(PageTransportTest, KeepsOnlyTheRecordsOfTheRouteAsked) {
  codec::Bytes answer = answer_record(312, {PackValue("a")});
  const codec::Bytes other = answer_record(5, {PackValue("error")});
  answer.insert(answer.end(), other.begin(), other.end());
  const codec::Bytes second = answer_record(312, {PackValue("b")});
  answer.insert(answer.end(), second.begin(), second.end());
  page_->answer = ok_answer(answer);
  const auto result = send();
  ASSERT_TRUE(result);
  ASSERT_EQ(result->records.size(), 2u);
  EXPECT_EQ(codec::to_values(result->records[0].values), std::vector<PackValue>{PackValue("a")});
  EXPECT_EQ(codec::to_values(result->records[1].values), std::vector<PackValue>{PackValue("b")});
  EXPECT_EQ(result->answer_size, answer.size());
}

TEST_F(PageTransportTest, FailuresCarryTheirTextAndWhetherThePageAnswered) {
  // A route-312 record whose second header value is cut off.
  codec::Bytes broken = answer_record(312, {PackValue("abcdef")});
  broken.resize(broken.size() - 2);
  broken[0] = static_cast<std::uint8_t>(broken.size());
  broken[4] = static_cast<std::uint8_t>(broken.size());
  const auto broken_error = *codec::split_frames(broken).front().error;

  struct Case {
    tl::expected<json, TransportError> answer;
    std::string message;
    bool no_answer;
  };
  const std::vector<Case> cases = {
      {tl::unexpected(TransportError{"no response in 20s", true}), "no response in 20s", true},
      {tl::unexpected(TransportError{"Uncaught", false}), "Uncaught", false},
      {json(nullptr), "empty or unexpected response: null", false},
      {json(""), "empty or unexpected response: \"\"", false},
      {json{{"ok", true}}, "empty or unexpected response: {\"ok\":true}", false},
      {json("<html>" + std::string(200, 'x')), "unreadable response from the page: <html>" + std::string(114, 'x'), false},
      {json(R"({"ok": false})"), "unknown failure", false},
      {json(R"({"ok": false, "error": "HTTP 404 Not Found"})"), "HTTP 404 Not Found", false},
      {json(R"({"ok": true, "b64": "YWJ"})"), "response is not base64: length 3 is not a multiple of 4", false},
      {json(R"({"ok": true, "b64": "YWJk="})"), "response is not base64: length 5 is not a multiple of 4", false},
      {json(R"({"ok": true, "b64": "YR=="})"), "response is not base64: non-zero bits after the last byte", false},
      {json(R"({"ok": true})"), "the server did not return route 312", false},
      {ok_answer(answer_record(5, {PackValue("e")})), "the server did not return route 312", false},
      {ok_answer(broken), broken_error, false},
  };
  for (const auto& c : cases) {
    page_->answer = c.answer;
    const auto result = send();
    ASSERT_FALSE(result) << c.message;
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_EQ(result.error().no_answer, c.no_answer) << c.message;
  }
}

TEST_F(PageTransportTest, LogFlagRecordsTheRequestAndItsAnswer) {
  const codec::Bytes answer = answer_record(312, {PackValue("a")});
  page_->answer = ok_answer(answer);
  ASSERT_TRUE(send(true, "https://s1.quelvane.test/tarsen-realm3"));
  ASSERT_TRUE(send(false));
  page_->answer = tl::unexpected(TransportError{"no response in 20s", true});
  ASSERT_FALSE(send(true));
  const auto request_size = std::to_string(page_->sent.front().size());
  EXPECT_EQ(page_->probes, (std::vector<std::string>{
                               "REQ https://s1.quelvane.test/tarsen-realm3 " + request_size,
                               "RESP https://s1.quelvane.test/tarsen-realm3 " + std::to_string(answer.size()),
                               "REQ https://s2.quelvane.test/tarsen-realm5 " + request_size,
                           }));
}

TEST(MapRequestPayload, IdsThenZerosThenTwoEmptyArrays) {
  const codec::Int ids[] = {17, 18};
  EXPECT_EQ(map_request_payload(ids),
            PackValue(Array{PackValue(Array{PackValue(17), PackValue(18)}), PackValue(Array{PackValue(0), PackValue(0)}),
                            PackValue(Array{}), PackValue(Array{})}));
  EXPECT_EQ(id_list_payload(ids), PackValue(Array{PackValue(Array{PackValue(17), PackValue(18)})}));
}

}  // namespace
}  // namespace qv::game
