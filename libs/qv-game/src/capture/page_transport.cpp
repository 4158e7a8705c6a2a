#include "qv/game/page_transport.hpp"

#include <algorithm>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "qv/config/text.hpp"
#include "capture/capture_base64.hpp"
#include "qv/codec/decoder.hpp"
#include "qv/codec/records.hpp"

namespace qv::game {
namespace {

using json = nlohmann::json;

constexpr std::string_view kNoTemplate = "no map request captured yet (move the game map once).";
constexpr std::size_t kResponsePreviewChars = 120;

std::uint32_t read_u32(codec::ByteView bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

tl::unexpected<TransportError> answered(std::string text) { return tl::unexpected(TransportError{std::move(text), false}); }

}  // namespace

std::optional<RequestTemplate> parse_request_frame(codec::ByteView record) {
  if (record.size() <= 7) return std::nullopt;
  const std::size_t total = read_u32(record, 0);
  const std::size_t header = read_u32(record, 4);
  if (total > record.size() || header < 8 || header > total) return std::nullopt;
  codec::PackReader reader(record, 8);
  auto first = codec::decode_value(reader);
  if (!first) return std::nullopt;
  const auto elements = first->root().if_array();
  if (!elements || elements->size() < 2) return std::nullopt;
  const auto route = codec::as_integer((*elements)[0]);
  const auto sequence = codec::as_integer((*elements)[1]);
  if (!route || !sequence) return std::nullopt;
  RequestTemplate out;
  out.route = *route;
  out.sequence = *sequence;
  // The template outlives the decoded record: its header is copied out.
  for (const codec::PackNode& element : *elements) out.first_header.push_back(element.to_value());
  out.body.assign(record.begin() + static_cast<std::ptrdiff_t>(header),
                  record.begin() + static_cast<std::ptrdiff_t>(total));
  return out;
}

Result<codec::Bytes> build_game_request(const RequestTemplate& request, codec::Int route, codec::Int sequence,
                                        const codec::PackValue& payload) {
  codec::Array first = request.first_header;
  first[0] = codec::PackValue(route);
  first[1] = codec::PackValue(sequence);
  return codec::build_record(codec::PackValue(std::move(first)), {payload}, request.body);
}

PageTransport::PageTransport(std::shared_ptr<TransportPage> page) : capture_(std::move(page)) {}

std::string PageTransport::page_problem() { return capture_->page_problem(); }

bool PageTransport::is_busy() { return capture_->is_busy(); }

codec::Int PageTransport::next_request_seq(const RequestTemplate& request) {
  std::lock_guard lock(mutex_);
  last_sequence_ = std::max(last_sequence_, request.sequence) + 1;
  return last_sequence_;
}

TransportResult PageTransport::request(codec::Int route, const codec::PackValue& payload,
                                       const std::optional<std::string>& endpoint, bool log,
                                       std::chrono::nanoseconds timeout) {
  const auto captured = capture_->last_request(codec::kMapChunkRoute);
  const auto request_template = captured ? parse_request_frame(*captured) : std::nullopt;
  if (!request_template) return tl::unexpected(TransportError{std::string(kNoTemplate), true});

  const codec::Int sequence = next_request_seq(*request_template);
  auto bytes = build_game_request(*request_template, route, sequence, payload);
  if (!bytes) return answered(bytes.error());

  const std::string url = endpoint ? *endpoint : capture_->request_url(codec::kMapChunkRoute).value_or("");
  capture_->note_own_request(*bytes);
  if (log) capture_->record_probe("REQ", *bytes, url);

  // Both arguments go in as JSON string literals.
  const std::string expression =
      fmt::format("window.__qvPost({}, {})", json(detail::base64_encode(*bytes)).dump(),
                  json(url).dump(-1, ' ', false, json::error_handler_t::replace));
  auto result = capture_->evaluate(expression, timeout);
  if (!result) return tl::unexpected(std::move(result.error()));

  if (!result->is_string() || result->get_ref<const std::string&>().empty()) {
    return answered(fmt::format("empty or unexpected response: {}",
                                result->dump(-1, ' ', false, json::error_handler_t::replace)));
  }
  const std::string& text = result->get_ref<const std::string&>();
  const json answer = json::parse(text, nullptr, false);
  if (answer.is_discarded()) {
    return answered(fmt::format("unreadable response from the page: {}", config::first_chars(text, kResponsePreviewChars)));
  }
  const json* ok = answer.is_object() && answer.contains("ok") ? &answer.at("ok") : nullptr;
  if (ok == nullptr || *ok != true) {
    const json* error = answer.is_object() && answer.contains("error") ? &answer.at("error") : nullptr;
    return answered(error != nullptr && error->is_string() ? error->get<std::string>() : "unknown failure");
  }
  const auto b64 = answer.find("b64");
  auto answer_bytes = detail::base64_decode(b64 != answer.end() && b64->is_string() ? b64->get_ref<const std::string&>()
                                                                                     : std::string());
  if (!answer_bytes) return answered(fmt::format("response is not base64: {}", answer_bytes.error()));
  if (log) capture_->record_probe("RESP", *answer_bytes, url);

  TransportReply reply;
  reply.answer_size = answer_bytes->size();
  // The records' bodies keep sharing the answer's bytes.
  for (auto& frame : codec::split_shared_frames(std::make_shared<const codec::Bytes>(std::move(*answer_bytes)))) {
    if (frame.route == route) reply.records.push_back(std::move(frame));
  }
  if (reply.records.empty()) return answered(fmt::format("the server did not return route {}", codec::int_to_text(route)));
  const bool all_failed =
      std::all_of(reply.records.begin(), reply.records.end(), [](const auto& frame) { return frame.error.has_value(); });
  if (all_failed) return answered(*reply.records.front().error);
  return reply;
}

}  // namespace qv::game
