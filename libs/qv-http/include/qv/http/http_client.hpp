// One HTTP request with a JSON or empty body and a text answer, as the
// external destinations send them.
//
// Every HTTP status is an answer (4xx and 5xx included); only a failure
// below HTTP is an error, and its text never carries the URL, a header or
// the body (they hold credentials). Implementations accept calls from
// several threads at once.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "qv/base/result.hpp"

namespace qv::http {

struct HttpAnswer {
  std::uint16_t status = 0;
  std::string body;  // Empty when the body is not UTF-8 text.

  bool operator==(const HttpAnswer&) const = default;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends `method` ("GET" or "POST") to `url` with `headers` in the given
  // order; with a body, "Content-Type: application/json" follows them and
  // the body goes as compact UTF-8 JSON. The answer, or the error text.
  virtual Result<HttpAnswer> request(std::string_view method, const std::string& url, const HttpHeaders& headers,
                                     const std::optional<nlohmann::ordered_json>& body) = 0;
};

}  // namespace qv::http
