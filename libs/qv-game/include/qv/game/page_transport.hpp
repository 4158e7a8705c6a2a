// The game transport of one game window: the game's own last map request,
// replayed through the page with a new route, sequence number and payload.
//
// PageTransport reads the route-312 request that the window's capture last
// indexed (its first header value and body carry the game session), builds
// the new request from it, evaluates window.__qvPost in the page through the
// capture and decodes the answer. It is shared by every thread that sends
// through the window; request() may run on many threads at once (a mutex
// guards only the sequence number). It holds its page (the capture) shared.
#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "qv/base/result.hpp"
#include "qv/codec/pack_value.hpp"
#include "qv/game/game_transport.hpp"

namespace qv::game {

class TrafficCapture;

// What the page transport needs of a window's capture. TrafficCapture is the
// one implementation; tests stand in for the page with their own.
class TransportPage {
 public:
  virtual ~TransportPage() = default;
  // The whole request record last indexed for `route`, and its URL.
  virtual std::optional<codec::Bytes> last_request(codec::Int route) const = 0;
  virtual std::optional<std::string> request_url(codec::Int route) const = 0;
  // Writes the program's own request ("REQ") or its answer ("RESP").
  virtual void record_probe(std::string_view kind, codec::ByteView body, const std::optional<std::string>& url) = 0;
  // Tells the page that the program is about to send `body` itself: the
  // browser's report of it is not the game's own request. A page that
  // keeps no index has nothing to do.
  virtual void note_own_request(codec::ByteView body) { (void)body; }
  // Evaluates `expression` in the page and gives its value.
  virtual tl::expected<nlohmann::json, TransportError> evaluate(const std::string& expression,
                                                                std::chrono::nanoseconds timeout) = 0;
  virtual std::string page_problem() const = 0;
  virtual bool is_busy() const = 0;
};

// What a captured request record lends to every request built from it.
struct RequestTemplate {
  codec::Int route = 0;
  codec::Int sequence = 0;
  codec::Array first_header;  // all elements of its first header value
  codec::Bytes body;
};

// The template of one whole request record; nothing when the record is not
// usable (lengths out of range, or a first header value that is not an
// array starting with two integers).
std::optional<RequestTemplate> parse_request_frame(codec::ByteView record);

// The request: the template's first header value with `route` and
// `sequence`, then `payload`, then the template's body. Fails with the
// encoder's text.
Result<codec::Bytes> build_game_request(const RequestTemplate& request, codec::Int route, codec::Int sequence,
                                        const codec::PackValue& payload);

class PageTransport : public GameTransport {
 public:
  explicit PageTransport(std::shared_ptr<TransportPage> page);

  // GameTransport.
  TransportResult request(codec::Int route, const codec::PackValue& payload,
                          const std::optional<std::string>& endpoint, bool log,
                          std::chrono::nanoseconds timeout) override;
  std::string page_problem() override;
  bool is_busy() override;

  const std::shared_ptr<TransportPage>& page() const { return capture_; }

 private:
  // The larger of the last number used and the template's, plus one.
  codec::Int next_request_seq(const RequestTemplate& request);

  // Constant after construction.
  const std::shared_ptr<TransportPage> capture_;

  // Guarded by mutex_.
  std::mutex mutex_;
  codec::Int last_sequence_ = 0;
};

}  // namespace qv::game
