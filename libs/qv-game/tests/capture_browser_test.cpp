// The capture, the page transport and the realm-host resolution against the
// real headless chromium and the local game.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "capture/capture_base64.hpp"
#include "capture_browser_fixture.hpp"
#include "qv/game/capture.hpp"
#include "qv/game/page_transport.hpp"
#include "qv/game/realm_hosts.hpp"
#include "qv/platform/files.hpp"
#include "qv/testing/chromium_harness.hpp"
#include "qv/testing/game_standin.hpp"

namespace qv::game {
namespace {

// The hook wraps the page's fetch exactly once per document: the fetch it
// keeps as the page's own is still the browser's, though the capture ran
// the hook several times (new document, at start, every new context).
TEST_F(CaptureBrowserTest, HookIsInstalledOncePerDocumentAndAgainAfterReload) {
  start_and_wait_for_map_request(false);
  const std::string wrapped_once =
      "window.__QV_CAP_INSTALLED__ === true && window.fetch !== window.__QV_ORIG_FETCH__ && "
      "String(window.__QV_ORIG_FETCH__).includes('[native code]') && typeof window.__qvPost === 'function'";
  EXPECT_EQ(eval(wrapped_once), true);
  EXPECT_EQ(eval("window.__QV_REALM_URL__"), standin_->realm_url(5));

  EXPECT_EQ(eval("window.__qvMark = 1; location.reload(); 1"), 1);
  ASSERT_TRUE(wait_until([&] {
    auto fresh = capture_->evaluate("window.__qvMark === undefined && document.readyState === 'complete'", 2s);
    return fresh && *fresh == true;
  }));
  const auto seen = standin_->map_request_count(5);
  ASSERT_TRUE(standin_->wait_for_map_requests(5, seen + 2, kWait));
  EXPECT_EQ(eval(wrapped_once), true);
}

TEST_F(CaptureBrowserTest, RecordingHoldsEveryKindWithItsKeysInOrder) {
  start_and_wait_for_map_request(true);
  ASSERT_TRUE(wait_until([&] {
    const auto counts = capture_->log().counts();
    return counts.at("RESP") > 0 && counts.at("BRIDGE") > 0;
  })) << joined_messages();
  const auto path = capture_->stop();
  ASSERT_TRUE(path);
  EXPECT_EQ(path->parent_path(), dir_ / "logs");
  EXPECT_TRUE(path->filename().string().starts_with("capture_"));
  EXPECT_TRUE(path->filename().string().ends_with("_conta_9222_x.jsonl")) << *path;
  EXPECT_EQ(fs::status(*path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(has_message("success: Capture saved: " + path->string()));
  EXPECT_FALSE(capture_->is_active());

  std::ifstream in(*path);
  std::vector<json> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(keys(lines.front()), (std::vector<std::string>{"record_type", "ts", "iso", "tab_url", "name"}));
  EXPECT_EQ(lines.front()["record_type"], "SESSION_START");
  EXPECT_EQ(lines.front()["tab_url"], standin_->game_url());
  EXPECT_EQ(lines.back()["record_type"], "SESSION_END");
  EXPECT_EQ(keys(lines.back()), (std::vector<std::string>{"record_type", "ts", "counts"}));

  const std::vector<std::string> traffic = {"record_type", "ts", "client_ts", "url", "method", "transport", "size", "b64"};
  std::map<std::string, int> seen;
  for (const auto& line : lines) {
    const std::string kind = line["record_type"];
    ++seen[kind];
    if (kind == "REQ" || kind == "RESP") {
      EXPECT_EQ(keys(line), traffic);
    } else if (kind == "BRIDGE") {
      EXPECT_EQ(keys(line), (std::vector<std::string>{"record_type", "ts", "method", "params", "raw"}));
      EXPECT_EQ(line["method"], "getNotificationsState");
    }
  }
  EXPECT_EQ(seen["SESSION_START"], 1);
  EXPECT_EQ(seen["SESSION_END"], 1);
  EXPECT_GT(seen["REQ"], 0);
  EXPECT_GT(seen["RESP"], 0);
  EXPECT_GT(seen["BRIDGE"], 0);
  EXPECT_EQ(lines.back()["counts"]["REQ"], seen["REQ"]);
  EXPECT_EQ(lines.back()["counts"]["RESP"], seen["RESP"]);
}

TEST_F(CaptureBrowserTest, PageTransportGetsRealmChunksWithThePagesOwnSession) {
  start_and_wait_for_map_request(true);
  const auto houses = standin_->planted_houses(5);
  ASSERT_FALSE(houses.empty());
  auto transport = std::make_shared<PageTransport>(capture_);
  const codec::Int chunks[] = {houses.front().chunk_id, houses.front().chunk_id + 1};
  const std::vector<std::int64_t> asked = {static_cast<std::int64_t>(chunks[0]), static_cast<std::int64_t>(chunks[1])};
  standin_->clear_log();
  const auto reply = transport->request(312, map_request_payload(chunks), standin_->realm_url(5), true, 20s);
  ASSERT_TRUE(reply) << reply.error().message;
  ASSERT_FALSE(reply->records.empty());
  EXPECT_GT(reply->answer_size, 0u);
  for (const auto& record : reply->records) {
    EXPECT_EQ(record.route, 312);
    EXPECT_FALSE(record.error) << *record.error;
  }

  // The stand-in saw our request, on the realm's host, carrying the session
  // of the page's own requests.
  const auto page_session = [&] {
    for (const auto& r : standin_->requests()) {
      if (r.route == 312 && !r.session.empty() && r.chunk_ids != asked) {
        return r.session;
      }
    }
    return std::string();
  };
  ASSERT_TRUE(wait_until([&] { return !page_session().empty(); }));
  bool found = false;
  for (const auto& r : standin_->requests()) {
    if (r.chunk_ids == asked) {
      found = true;
      EXPECT_TRUE(r.on_realm_host);
      EXPECT_EQ(r.session, page_session());
    }
  }
  EXPECT_TRUE(found);
  const auto counts = capture_->log().counts();
  EXPECT_GT(counts.at("REQ"), 0u);

  // What the browser reports of our post is recorded as the very bytes we
  // posted (the body comes with the request event or is asked for).
  std::string posted;
  const auto recorded_as_posted = [&] {
    const auto path = capture_->log().log_path();
    if (!path) return false;
    std::ifstream in(*path);
    std::vector<std::string> browser_bodies;
    for (std::string line; std::getline(in, line);) {
      const auto record = json::parse(line, nullptr, false);
      if (!record.is_object() || record.value("record_type", "") != "REQ") continue;
      if (record.value("transport", "") == "sonda") posted = record.value("b64", "");
      if (record.value("transport", "") == "cdp") browser_bodies.push_back(record.value("b64", ""));
    }
    return !posted.empty() && std::find(browser_bodies.begin(), browser_bodies.end(), posted) != browser_bodies.end();
  };
  EXPECT_TRUE(wait_until(recorded_as_posted)) << "posted: " << posted;
}

// The sweep sends several requests at once through one window; each gets
// its own answer and its own sequence number.
TEST_F(CaptureBrowserTest, ConcurrentRequestsEachGetTheirOwnAnswer) {
  start_and_wait_for_map_request(false);
  auto transport = std::make_shared<PageTransport>(capture_);
  standin_->clear_log();
  constexpr int kThreads = 8;
  std::vector<TransportResult> replies(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        const codec::Int chunk[] = {100 + i};
        replies[i] = transport->request(312, map_request_payload(chunk), standin_->realm_url(5), false, 20s);
      });
    }
  }
  std::set<std::int64_t> sequences;
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(replies[i]) << replies[i].error().message;
    EXPECT_EQ(replies[i]->records.size(), 1u);
  }
  for (const auto& r : standin_->requests()) {
    if (r.route == 312 && r.chunk_ids.size() == 1 && r.chunk_ids[0] >= 100 && r.chunk_ids[0] < 100 + kThreads) {
      ASSERT_TRUE(r.sequence);
      sequences.insert(*r.sequence);
    }
  }
  EXPECT_EQ(sequences.size(), static_cast<std::size_t>(kThreads));
}

// A body the page sends as a Blob does not come with the request event:
// the capture asks the browser for it, and chromium hands binary bytes
// back as Base64 (base64Encoded true). The record holds the bytes posted.
TEST_F(CaptureBrowserTest, BodyTheBrowserGivesAsBase64IsRecordedAsPosted) {
  start_and_wait_for_map_request(true);
  std::string posted;
  for (int i = 0; i < 300; ++i) posted += static_cast<char>((i * 37 + 200) & 0xff);  // not UTF-8
  const std::string url = standin_->realm_url(5) + "?blob";
  const std::string send =
      "(async function (url) { var b = new Uint8Array(300); for (var i = 0; i < 300; i++) b[i] = (i * 37 + 200) & 255;"
      " await fetch(url, {method: 'POST', body: new Blob([b])}); return 1; })(" + json(url).dump() + ")";
  EXPECT_EQ(eval(send), 1);
  const auto recorded = [&]() -> std::optional<std::string> {
    std::ifstream in(*capture_->log().log_path());
    for (std::string line; std::getline(in, line);) {
      const auto record = json::parse(line, nullptr, false);
      if (record.is_object() && record.value("record_type", "") == "REQ" && record.value("url", "") == url &&
          record.value("transport", "") == "cdp") {
        return record.value("b64", "");
      }
    }
    return std::nullopt;
  };
  ASSERT_TRUE(wait_until([&] { return recorded().has_value(); })) << "the body was never recorded";
  EXPECT_EQ(recorded(), detail::base64_encode(codec::as_bytes(posted)));
}

// The tab's network agent is renewed every few requests so that it drops
// what it keeps of each. Across renewals every request the program sends,
// one at a time or several at once, is still reported by the browser, and
// a body the capture has to ask the browser for is still there.
TEST_F(CaptureBrowserTest, RenewedNetworkAgentStillReportsEveryOwnRequest) {
  CaptureConfig config;
  config.port = browser_->port();
  config.log_folder = dir_ / "logs";
  config.realm_host_pattern = standin_->realm_host_pattern();
  config.game_url = standin_->game_url();
  config.renew_network_after = 5;
  capture_ = TrafficCapture::create(config);
  start_and_wait_for_map_request(true);
  auto transport = std::make_shared<PageTransport>(capture_);
  for (int i = 0; i < 30; ++i) {
    const codec::Int chunk[] = {200 + i};
    const auto reply = transport->request(312, map_request_payload(chunk), standin_->realm_url(5), true, 20s);
    ASSERT_TRUE(reply) << reply.error().message;
    if (i % 10 != 9) continue;
    std::vector<std::jthread> threads;
    for (int j = 0; j < 4; ++j) {
      threads.emplace_back([&, i, j] {
        const codec::Int batch[] = {300 + i * 4 + j};
        EXPECT_TRUE(transport->request(312, map_request_payload(batch), standin_->realm_url(5), true, 20s));
      });
    }
  }
  const std::string url = standin_->realm_url(5) + "?blob";
  const std::string send =
      "(async function (url) { await fetch(url, {method: 'POST', body: new Blob([new Uint8Array([1, 2, 3])])});"
      " return 1; })(" + json(url).dump() + ")";
  EXPECT_EQ(eval(send), 1);
  EXPECT_GE(capture_->network_renewals(), 3u);

  const auto unreported = [&] {
    std::ifstream in(*capture_->log().log_path());
    std::multiset<std::string> posted, reported;
    bool blob = false;
    for (std::string line; std::getline(in, line);) {
      const auto record = json::parse(line, nullptr, false);
      if (!record.is_object() || record.value("record_type", "") != "REQ") continue;
      if (record.value("transport", "") == "sonda") posted.insert(record.value("b64", ""));
      if (record.value("transport", "") == "cdp") reported.insert(record.value("b64", ""));
      blob = blob || (record.value("url", "") == url && record.value("b64", "") == "AQID");
    }
    std::size_t missing = blob ? 0 : 1;
    for (const auto& body : posted) missing += reported.count(body) == 0 ? 1 : 0;
    return missing;
  };
  EXPECT_TRUE(wait_until([&] { return unreported() == 0; })) << unreported() << " requests never reported";
}

TEST_F(CaptureBrowserTest, CrashAlertBecomesThePageProblem) {
  start_and_wait_for_map_request(false);
  standin_->show_crash_alert();
  ASSERT_TRUE(wait_until([&] { return !capture_->page_problem().empty(); })) << joined_messages();
  EXPECT_EQ(capture_->page_problem(), "the game crashed: RuntimeError: memory access out of bounds");
  EXPECT_TRUE(has_message("error: the game crashed: RuntimeError: memory access out of bounds! - the page needs to be reloaded."));
  PageTransport transport(capture_);
  EXPECT_EQ(transport.page_problem(), capture_->page_problem());
  // The alert was closed: the page still answers.
  EXPECT_EQ(eval("1 + 1"), 2);
}

TEST_F(CaptureBrowserTest, HangingRealmGivesNoAnswerAtTheTimeOut) {
  start_and_wait_for_map_request(false);
  standin_->hang_realm(5);
  PageTransport transport(capture_);
  const codec::Int chunks[] = {1};
  const auto reply = transport.request(312, map_request_payload(chunks), standin_->realm_url(5), false, 2s);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "no response in 2s");
  EXPECT_TRUE(reply.error().no_answer);
}

// The probes of the candidate hosts come back through the browser's
// network events like any POST to a game URL; they are ours, so neither
// the dead hosts nor the probed realm become the endpoint or the template.
TEST_F(CaptureBrowserTest, UnknownRealmIsFoundOnTheOneHostThatAnswers) {
  start_and_wait_for_map_request(false);
  standin_->set_page_traffic(false);
  std::this_thread::sleep_for(1s);  // the page's last request is answered
  const auto game_request = capture_->last_request(312);
  ASSERT_EQ(capture_->request_url(312), standin_->realm_url(5));
  const auto requests_before = capture_->log().counts().at("REQ");
  const auto endpoint_before = capture_->log().endpoint_url();

  const auto file = dir_ / "config" / "realms.json";
  SharedRealmHosts shared{{}, RealmHosts(file, standin_->realm_host_pattern())};
  PageTransport transport(capture_);
  std::atomic<bool> stop{false};
  EXPECT_EQ(resolve_realm_url(shared, 7, stop, transport), standin_->realm_url(7));
  EXPECT_EQ(RealmHosts::load(file, standin_->realm_host_pattern()).host(7), standin_->realm_host(7));

  // Realm 7 lives on the third candidate host: three probes went out.
  ASSERT_TRUE(wait_until([&] { return capture_->log().counts().at("REQ") >= requests_before + 3; }))
      << "the browser did not report the probes";
  EXPECT_EQ(capture_->request_url(312), standin_->realm_url(5));
  EXPECT_EQ(capture_->last_request(312), game_request);
  EXPECT_EQ(capture_->log().endpoint_url(), endpoint_before);
}

TEST_F(CaptureBrowserTest, FramesOfAnotherOriginCannotReport) {
  start_and_wait_for_map_request(false);
  // A frame that reports a record of its own kind, once a moment for a while,
  // and tells the page whether it could reach the binding.
  auto frame_script = [](const std::string& kind) {
    return "<script>var n=0;var t=setInterval(function(){try{parent.postMessage({kind:'" + kind +
           "',binding:typeof __qvCap},'*');__qvCap(JSON.stringify({id:1,part:0,parts:1,t:'" + kind +
           "',url:'x',b64:''}));}catch(e){}if(++n>40)clearInterval(t);},100);</script>";
  };
  const json setup = {
      {"same", frame_script("SAME_ORIGIN")},
      {"other", "data:text/html," + frame_script("OTHER_ORIGIN")},
  };
  const std::string add_frames =
      "(function(s){window.__frames={};window.addEventListener('message',function(e){window.__frames[e.data.kind]=e.data.binding;});"
      "var a=document.createElement('iframe');a.srcdoc=s.same;document.body.appendChild(a);"
      "var b=document.createElement('iframe');b.src=s.other;document.body.appendChild(b);return 1;})(" +
      setup.dump() + ")";
  EXPECT_EQ(eval(add_frames), 1);
  ASSERT_TRUE(wait_until([&] { return capture_->log().counts().contains("SAME_ORIGIN"); })) << joined_messages();
  ASSERT_TRUE(wait_until([&] {
    auto saw = capture_->evaluate("window.__frames.OTHER_ORIGIN", 2s);
    return saw && *saw == "function";
  }));
  std::this_thread::sleep_for(1s);  // the other frame keeps reporting meanwhile
  EXPECT_FALSE(capture_->log().counts().contains("OTHER_ORIGIN"));
}

TEST_F(CaptureBrowserTest, ClosedBrowserLeavesNoActiveCapture) {
  start_and_wait_for_map_request(false);
  EXPECT_TRUE(capture_->is_active());
  std::atomic<bool> started{false};
  std::optional<EvaluateResult> pending;
  std::thread waiter([&] {
    started = true;
    pending = capture_->evaluate("new Promise(function(){})", 60s);
  });
  ASSERT_TRUE(wait_until([&] { return started.load(); }));
  std::this_thread::sleep_for(200ms);
  browser_->kill();
  waiter.join();
  ASSERT_TRUE(pending && !*pending);
  EXPECT_EQ(pending->error().message, "the connection to the game tab was lost");
  EXPECT_TRUE(pending->error().no_answer);
  EXPECT_TRUE(wait_until([&] { return !capture_->is_active(); }));
  const auto after = capture_->evaluate("1", 1s);
  ASSERT_FALSE(after);
  EXPECT_TRUE(after.error().no_answer);
}

TEST_F(CaptureBrowserTest, StartFailuresAreReported) {
  CaptureConfig config;
  config.port = testing::ChromiumHarness::free_port();
  config.level_sink = [this](const std::string& level, const std::string& message) {
    std::lock_guard lock(messages_mutex_);
    messages_.push_back(level + ": " + message);
  };
  auto nobody = TrafficCapture::create(config);
  EXPECT_FALSE(nobody->start("x", false));
  EXPECT_TRUE(has_message(fmt::format("error: Chrome is not responding at 127.0.0.1:{}. Use 'Open windows'.", config.port)));
  EXPECT_EQ(nobody->stop(), std::nullopt);
  const auto not_active = nobody->evaluate("1", 1s);
  ASSERT_FALSE(not_active);
  EXPECT_EQ(not_active.error().message, "capture is not active");

  ASSERT_TRUE(capture_->start("", false));
  EXPECT_TRUE(has_message("info: Hook installed without writing a log to disk."));
  EXPECT_TRUE(capture_->stop() == std::nullopt);
  EXPECT_TRUE(has_message("success: Capture finished (no log written to disk)."));
}

}  // namespace
}  // namespace qv::game
