#include "standin_transport.hpp"

#include <curl/curl.h>

#include <fmt/format.h>

#include "qv/codec/records.hpp"

namespace qv::bench {
namespace {

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

std::string host_of(const std::string& url) {
  const auto start = url.find("://") + 3;
  return url.substr(start, url.find('/', start) - start);
}

}  // namespace

StandinTransport::StandinTransport(testing::GameStandin& standin, std::int64_t realm)
    : standin_(standin),
      realm_(realm),
      session_(standin.open_session()),
      connect_to_(fmt::format("{}:443:127.0.0.1:{}", host_of(standin.realm_url(realm)), standin.port())) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

StandinTransport::~StandinTransport() {
  for (auto* handle : idle_) curl_easy_cleanup(static_cast<CURL*>(handle));
}

void* StandinTransport::take_handle() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      auto* handle = idle_.back();
      idle_.pop_back();
      return handle;
    }
  }
  return curl_easy_init();
}

void StandinTransport::give_back(void* handle) {
  std::lock_guard lock(mutex_);
  idle_.push_back(handle);
}

game::TransportResult StandinTransport::request(codec::Int route, const codec::PackValue& payload,
                                                const std::optional<std::string>& endpoint, bool,
                                                std::chrono::nanoseconds timeout) {
  std::vector<std::int64_t> ids;
  if (const auto* outer = payload.if_array(); outer && !outer->empty() && (*outer)[0].if_array()) {
    for (const auto& id : *(*outer)[0].if_array()) {
      if (const auto value = codec::as_integer(id)) ids.push_back(static_cast<std::int64_t>(*value));
    }
  }
  const auto body = standin_.game_request(session_, realm_, static_cast<std::int64_t>(route), ids, ++sequence_);
  const std::string url = endpoint.value_or(standin_.realm_url(realm_));

  auto* curl = static_cast<CURL*>(take_handle());
  std::string answer;
  curl_slist* resolve = curl_slist_append(nullptr, connect_to_.c_str());
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/octet-stream");
  const auto certificate = standin_.certificate_file();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECT_TO, resolve);
  curl_easy_setopt(curl, CURLOPT_CAINFO, certificate.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(body.data()));
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count()));
  const auto code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(resolve);
  curl_slist_free_all(headers);
  give_back(curl);

  if (code != CURLE_OK) {
    return tl::unexpected(game::TransportError{curl_easy_strerror(code), code == CURLE_OPERATION_TIMEDOUT});
  }
  if (status != 200) return tl::unexpected(game::TransportError{fmt::format("HTTP {}", status), false});
  game::TransportReply reply;
  reply.answer_size = answer.size();
  for (auto& record : codec::split_frames(codec::as_bytes(answer))) {
    if (record.route == route) reply.records.push_back(std::move(record));
  }
  if (reply.records.empty()) {
    return tl::unexpected(
        game::TransportError{fmt::format("the server did not return route {}", codec::int_to_text(route)), false});
  }
  return reply;
}

}  // namespace qv::bench
