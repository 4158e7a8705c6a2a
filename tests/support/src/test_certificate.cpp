#include "test_certificate.hpp"

#include <fmt/format.h>

#include <chrono>

#include "qv/platform/process.hpp"

namespace qv::testing {

namespace fs = std::filesystem;

Result<void> make_test_certificate(const fs::path& certificate, const fs::path& key,
                                   const std::vector<std::string>& dns_names, const std::string& who) {
  constexpr auto kOpensslTimeout = std::chrono::seconds(30);
  auto openssl = platform::find_on_path("openssl");
  if (!openssl) return fail(who + ": the openssl command is not installed");
  std::string names;
  for (const std::string& name : dns_names) names += "DNS:" + name + ",";
  names += "IP:127.0.0.1";
  auto code = platform::run_and_wait(
      *openssl,
      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       key.string(), "-out", certificate.string(), "-days", "7", "-subj", "/CN=" + dns_names.front(), "-addext",
       "subjectAltName=" + names},
      kOpensslTimeout);
  if (!code) return fail(who + ": openssl: " + code.error());
  if (*code != 0 || !fs::exists(certificate) || !fs::exists(key)) {
    return fail(fmt::format("{}: openssl req ended with code {}", who, *code));
  }
  return {};
}

}  // namespace qv::testing
