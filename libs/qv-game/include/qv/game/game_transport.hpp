// The road of one game request through a game page, as its callers see it.
//
// GameTransport sends one of the game's binary requests (a route and a
// payload) to a realm's endpoint from inside a game page and gives back the
// records of that route from the decoded answer. The realm sweep, the
// realm-host resolution and the player scan use it; PageTransport
// (page_transport.hpp) is the implementation over a window's traffic
// capture, and tests use fakes. Implementations are shared by reference
// count and must be callable from several threads at once.
#pragma once
#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "qv/codec/pack_value.hpp"
#include "qv/codec/records.hpp"

namespace qv::game {

// Why a request failed. `no_answer` is set when the page gave no answer at
// all (nothing was sent, or nothing came back in time) and clear when an
// answer came back but was unusable: callers tell a window that stopped
// answering from a request that failed.
struct TransportError {
  std::string message;
  bool no_answer = false;
};

// A usable answer: the records whose route is the one asked for, in answer
// order (a record may still carry a decode error when at least one other
// decoded), and the size in bytes of the whole decoded answer. The records
// share the answer's decoded document: views of their values are valid as
// long as the records are, and what must outlive them is copied out.
struct TransportReply {
  std::vector<codec::FrameRecord> records;
  std::size_t answer_size = 0;
};

using TransportResult = tl::expected<TransportReply, TransportError>;

// The time-out every caller of the game's realm endpoints uses.
inline constexpr std::chrono::seconds kGameRequestTimeout{20};

class GameTransport {
 public:
  virtual ~GameTransport() = default;

  // Sends `payload` as a request of `route` to `endpoint` (the endpoint of
  // the page's own last map request when none is given) and waits at most
  // `timeout`. With `log` the request and its answer are also written to the
  // capture log. Callable from many threads at once.
  virtual TransportResult request(codec::Int route, const codec::PackValue& payload,
                                  const std::optional<std::string>& endpoint, bool log,
                                  std::chrono::nanoseconds timeout) = 0;

  // Why the page must be reloaded (the game crashed, the tab froze); empty
  // when there is no such problem. Reading it does not clear it.
  virtual std::string page_problem() = 0;

  // True while publishing drives the page; sweeps wait until it is clear.
  virtual bool is_busy() = 0;
};

// The payload of a map-chunk request (route 312) for a batch of chunk ids:
// [[ids...], [one 0 per id], [], []]. The ids 17 and 18 give
// [[17, 18], [0, 0], [], []].
codec::PackValue map_request_payload(std::span<const codec::Int> chunk_ids);

// The same payload under the name the player scan uses.
inline codec::PackValue chunk_ids_payload(std::span<const codec::Int> chunk_ids) {
  return map_request_payload(chunk_ids);
}

// The payload of a profiles (route 402) or clan-names (route 15200)
// request: one array holding the ids, [[ids...]].
codec::PackValue id_list_payload(std::span<const codec::Int> ids);

}  // namespace qv::game
