// DevToolsConnection against a scripted DevTools peer on 127.0.0.1: many
// threads calling at once, replies out of order, routing of events by
// session, and a peer that dies with calls pending.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "qv/base/channel.hpp"
#include "qv/game/devtools_connection.hpp"
#include "qv/testing/socket_owners.hpp"

namespace qv::game {
namespace {

namespace net = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;
using nlohmann::json;
using namespace std::chrono_literals;

// One connection, one message at a time. Methods:
//   "Echo"      replies {"value": params}
//   "Hold"      keeps the reply until "Release", which answers every held
//               call in reverse order, then itself
//   "Fail"      replies with an error {"message": "no way"}
//   "FailBare"  replies with an error without a message
//   "Emit"      sends events on the root session, on "S1" and on an
//               unknown session, then replies
//   "Die"       drops the socket without a reply
class ScriptedPeer {
 public:
  ScriptedPeer() : acceptor_(io_, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)) {
    // The program checks who holds a DevTools socket; this one must read as ours.
    qv::testing::answer_socket_owners();
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedPeer() {
    // A connection of our own ends an accept still waiting (a test that
    // stopped before connecting): closing the acceptor does not wake it
    // everywhere.
    boost::system::error_code ignored;
    tcp::socket poke(io_);
    poke.connect(acceptor_.local_endpoint(), ignored);
    poke.close(ignored);
    acceptor_.close(ignored);
    if (thread_.joinable()) thread_.join();
  }
  std::string address() const {
    return fmt::format("ws://127.0.0.1:{}/devtools/page/T1", acceptor_.local_endpoint().port());
  }

 private:
  void serve() {
    boost::system::error_code ec;
    tcp::socket socket(io_);
    acceptor_.accept(socket, ec);
    if (ec) return;
    websocket::stream<tcp::socket> ws(std::move(socket));
    ws.accept(ec);
    if (ec) return;
    ws.text(true);
    std::vector<json> held;
    auto send = [&](const json& message) { ws.write(net::buffer(message.dump()), ec); };
    for (;;) {
      boost::beast::flat_buffer buffer;
      ws.read(buffer, ec);
      if (ec) return;
      auto request = json::parse(boost::beast::buffers_to_string(buffer.data()));
      const auto method = request["method"].get<std::string>();
      json reply = {{"id", request["id"]}};
      if (request.contains("sessionId")) reply["sessionId"] = request["sessionId"];
      if (method == "Echo") {
        reply["result"] = {{"value", request["params"]}};
      } else if (method == "Hold") {
        reply["result"] = {{"value", request["params"]}};
        held.push_back(reply);
        continue;
      } else if (method == "Release") {
        for (auto it = held.rbegin(); it != held.rend(); ++it) send(*it);
        held.clear();
        reply["result"] = json::object();
      } else if (method == "Fail") {
        reply["error"] = {{"code", -32000}, {"message", "no way"}};
      } else if (method == "FailBare") {
        reply["error"] = {{"code", 1}};
      } else if (method == "Emit") {
        send({{"method", "Evt"}, {"params", {{"on", "root"}}}});
        send({{"sessionId", "S1"}, {"method", "Evt"}, {"params", {{"on", "S1"}}}});
        send({{"sessionId", "S9"}, {"method", "Evt"}, {"params", {{"on", "S9"}}}});
        send({{"method", "Other"}});
        reply["result"] = json::object();
      } else if (method == "Die") {
        ws.next_layer().close(ec);
        return;
      }
      send(reply);
    }
  }

  net::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

// These tests are about what happens once connected: the connection may
// take its time to open (several programs starting at once under a slow
// system took more than the default five seconds).
Result<std::shared_ptr<DevToolsConnection>> open_to(const ScriptedPeer& peer) {
  ConnectOptions options;
  options.connect_timeout = 60s;
  return DevToolsConnection::open(peer.address(), options);
}

TEST(DevToolsConnectionConcurrencyTest, ParallelCallsGetTheirOwnReplies) {
  ScriptedPeer peer;
  auto opened = open_to(peer);
  ASSERT_TRUE(opened) << opened.error();
  auto connection = *opened;

  // Held calls are answered last-first: each still gets its own reply.
  std::vector<std::future<Result<json>>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::async(std::launch::async, [&, i] { return connection->call("Hold", {{"n", i}}, 10s); }));
  }
  std::vector<std::future<bool>> echoes;
  for (int t = 0; t < 8; ++t) {
    echoes.push_back(std::async(std::launch::async, [&, t] {
      for (int k = 0; k < 50; ++k) {
        const json params = {{"t", t}, {"k", k}};
        auto reply = connection->call("Echo", params, 10s);
        if (!reply || (*reply)["value"] != params) return false;
      }
      return true;
    }));
  }
  for (auto& echo : echoes) EXPECT_TRUE(echo.get());
  while (connection->last_id() < 404) std::this_thread::sleep_for(1ms);  // all held calls are out
  ASSERT_TRUE(connection->call("Release", json::object(), 10s));
  for (int i = 0; i < 4; ++i) {
    auto reply = held[i].get();
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ((*reply)["value"]["n"], i);
  }
  EXPECT_EQ(connection->last_id(), 405u);
}

TEST(DevToolsConnectionConcurrencyTest, ErrorsNameTheMethod) {
  ScriptedPeer peer;
  auto opened = open_to(peer);
  ASSERT_TRUE(opened) << opened.error();
  auto connection = *opened;
  EXPECT_EQ(connection->call("Fail", json::object(), 5s).error(), "Fail: no way");
  EXPECT_EQ(connection->call("FailBare", json::object(), 5s).error(), R"(FailBare: {"code":1})");
  EXPECT_EQ(connection->call("Hold", json::object(), 100ms).error(), "Hold timed out");
  // A reply that comes after its call timed out is dropped; the
  // connection goes on.
  ASSERT_TRUE(connection->call("Release", json::object(), 5s));
  EXPECT_EQ((*connection->call("Echo", {{"a", 1}}, 5s))["value"], json({{"a", 1}}));
}

TEST(DevToolsConnectionConcurrencyTest, EventsGoToTheirSessionOnly) {
  ScriptedPeer peer;
  auto opened = open_to(peer);
  ASSERT_TRUE(opened) << opened.error();
  auto connection = *opened;
  auto seen = Channel<std::string>::create();
  auto record = [seen](const std::string& who) {
    return [seen, who](const std::string& method, const json& params) {
      seen->send(fmt::format("{} {} {}", who, method, params.dump()));
    };
  };
  connection->on_event("Evt", record("root-Evt"));
  const auto all = connection->on_event("", record("root-all"));
  auto s1 = connection->session("S1");
  s1.on_event("Evt", record("s1"));

  ASSERT_TRUE(connection->call("Emit", json::object(), 5s));
  std::vector<std::string> got;
  while (auto line = seen->receive_for(200ms)) got.push_back(*line);
  const std::vector<std::string> expected = {
      R"(root-Evt Evt {"on":"root"})", R"(root-all Evt {"on":"root"})", R"(s1 Evt {"on":"S1"})",
      R"(root-all Other {})"};
  EXPECT_EQ(got, expected);

  connection->off(all);
  connection->forget_session("S1");
  ASSERT_TRUE(connection->call("Emit", json::object(), 5s));
  got.clear();
  while (auto line = seen->receive_for(200ms)) got.push_back(*line);
  EXPECT_EQ(got, std::vector<std::string>{R"(root-Evt Evt {"on":"root"})"});
}

TEST(DevToolsConnectionConcurrencyTest, DeadPeerEndsEveryPendingCallAtOnce) {
  ScriptedPeer peer;
  auto opened = open_to(peer);
  ASSERT_TRUE(opened) << opened.error();
  auto connection = *opened;
  auto closed = OneShot<std::string>::create();
  connection->on_close([closed](const std::string& reason) { closed->set(reason); });

  std::vector<std::future<Result<json>>> pending;
  for (int i = 0; i < 6; ++i) {
    pending.push_back(std::async(std::launch::async, [&] { return connection->call("Hold", json::object(), 60s); }));
  }
  while (connection->last_id() < 6) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(50ms);  // the held calls reach the peer
  auto died = connection->call("Die", json::object(), 60s);
  EXPECT_EQ(died.error(), "connection closed");
  for (auto& call : pending) EXPECT_EQ(call.get().error(), "connection closed");
  EXPECT_TRUE(closed->wait_for(5s));
  EXPECT_FALSE(connection->is_open());
  EXPECT_EQ(connection->call("Echo", json::object(), 60s).error(), "connection closed");

  // A close handler added afterwards still hears of the end.
  auto late = OneShot<bool>::create();
  connection->on_close([late](const std::string&) { late->set(true); });
  EXPECT_TRUE(late->is_set());
}

}  // namespace
}  // namespace qv::game
