// The capture hook in the real page: what it reports of each kind of body,
// long payloads in parts, WebSocket sends, and window.__qvPost's answers.
#include <fstream>
#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "capture_browser_fixture.hpp"

namespace qv::game {
namespace {

class CaptureHookTest : public CaptureBrowserTest {
 protected:
  // The address of one case: the realm endpoint with the case in its query.
  std::string case_url(const std::string& name) { return standin_->realm_url(5) + "?case=" + name; }

  // The first recorded line whose URL is `url` and whose transport is
  // `transport` (or, with `or_network`, the network events' "cdp": the same
  // request seen both ways within seconds is recorded once, by whichever
  // came first), once it is there.
  std::optional<json> wait_for_record(const std::string& url, const std::string& transport, bool or_network = false) {
    std::optional<json> found;
    wait_until([&] {
      std::ifstream in(*capture_->log().log_path());
      for (std::string line; std::getline(in, line);) {
        auto record = json::parse(line, nullptr, false);
        if (record.is_object() && record.value("url", "") == url && (record.value("transport", "") == transport || (or_network && record.value("transport", "") == "cdp"))) {
          found = record;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  void run_in_page(const std::string& script) {
    EXPECT_EQ(eval("(function(){" + script + "})(); 1"), 1) << script;
  }
};

TEST_F(CaptureHookTest, ReportsTheBytesOfEveryKindOfBody) {
  start_and_wait_for_map_request(true);
  struct Case {
    std::string name;
    std::string script;  // U is the case's address
    std::string transport;
    std::string b64;
  };
  const std::vector<Case> cases = {
      {"form", "var f = new FormData(); f.append('k', 'v'); fetch(U, {method: 'POST', body: f});", "fetch", ""},
      {"request", "fetch(new Request(U, {method: 'POST', body: new Uint8Array([1, 2, 3])}));", "fetch/Request", "AQID"},
      {"view", "var b = new Uint8Array([9, 8, 7, 6, 5]); fetch(U, {method: 'POST', body: new DataView(b.buffer, 1, 3)});",
       "fetch", "CAcG"},
      {"text", "fetch(U, {method: 'POST', body: 'h\\u00e9llo'});", "fetch", "aMOpbGxv"},
      {"blob", "var x = new XMLHttpRequest(); x.open('POST', U); x.send(new Blob([new Uint8Array([1, 2])]));", "xhr", "AQI="},
      {"params", "fetch(U, {method: 'POST', body: new URLSearchParams({a: '1', b: 'x y'})});", "fetch", "YT0xJmI9eCt5"},
  };
  for (const auto& c : cases) {
    run_in_page("var U = " + nlohmann::json(case_url(c.name)).dump() + "; " + c.script);
  }
  for (const auto& c : cases) {
    // A form's body is no bytes to the hook, unlike to the network events.
    const auto record = wait_for_record(case_url(c.name), c.transport, c.name != "form");
    ASSERT_TRUE(record) << c.name;
    EXPECT_EQ((*record)["record_type"], "REQ") << c.name;
    EXPECT_EQ((*record)["method"], "POST") << c.name;
    EXPECT_EQ((*record)["b64"], c.b64) << c.name;
    if ((*record)["transport"] != "cdp") {
      EXPECT_TRUE((*record)["client_ts"].is_number()) << c.name;
    }
  }
  // The page's own request left with its body intact.
  bool request_body_intact = false;
  for (const auto& r : standin_->requests()) {
    if (r.path.ends_with("case=request")) request_body_intact = r.body == std::string("\x01\x02\x03", 3);
  }
  EXPECT_TRUE(request_body_intact);
}

TEST_F(CaptureHookTest, LongPayloadsArriveWholeFromSeveralParts) {
  start_and_wait_for_map_request(true);
  // 196609 bytes are 262148 Base64 characters: two parts. A socket's
  // message is seen by the hook alone, so the record is the joined parts.
  run_in_page("try { new WebSocket('wss://elsewhere.invalid/long').send(new Uint8Array(196609).fill(65)); } catch (e) {}");
  const auto record = wait_for_record("wss://elsewhere.invalid/long", "websocket");
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["size"], 196609);
  EXPECT_EQ((*record)["b64"].get<std::string>().size(), 262148u);
}

TEST_F(CaptureHookTest, WebSocketSendsOfAnySocketAreReportedWhenNotEmpty) {
  start_and_wait_for_map_request(true);
  // The sockets never open; send() throws in the page, but the hook has
  // already seen the message.
  run_in_page("try { new WebSocket('wss://quelvane.test/ws?empty').send(''); } catch (e) {}"
              "try { new WebSocket('wss://elsewhere.invalid/chat').send('hi'); } catch (e) {}");
  const auto record = wait_for_record("wss://elsewhere.invalid/chat", "websocket");
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["method"], "WS");
  EXPECT_EQ((*record)["b64"], "aGk=");
  std::ifstream in(*capture_->log().log_path());
  for (std::string line; std::getline(in, line);) EXPECT_EQ(line.find("ws?empty"), std::string::npos);
}

TEST_F(CaptureHookTest, PostAnswersWithJsonEvenForABadBody) {
  start_and_wait_for_map_request(false);
  const auto bad = eval("window.__qvPost('***', " + nlohmann::json(case_url("bad")).dump() + ")");
  ASSERT_TRUE(bad.is_string());
  const auto answer = nlohmann::json::parse(bad.get<std::string>());
  EXPECT_EQ(answer["ok"], false);
  EXPECT_TRUE(answer["error"].get<std::string>().starts_with("request is not base64: ")) << answer;

  // An endpoint that refuses the request: its status in the error.
  const auto refused = eval("window.__qvPost('AAAA', 'https://s9.quelvane.test/tarsen-realm5')");
  ASSERT_TRUE(refused.is_string());
  const auto refused_answer = nlohmann::json::parse(refused.get<std::string>());
  EXPECT_EQ(refused_answer["ok"], false);
  EXPECT_TRUE(refused_answer["error"].get<std::string>().starts_with("HTTP 404")) << refused_answer;
}

}  // namespace
}  // namespace qv::game
