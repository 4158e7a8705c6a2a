// The HTTP client the external destinations send through (qv-http).
#pragma once
#include "qv/http/http_client.hpp"

namespace qv::muster {

using http::HttpAnswer;
using http::HttpClient;
using http::HttpHeaders;

}  // namespace qv::muster
