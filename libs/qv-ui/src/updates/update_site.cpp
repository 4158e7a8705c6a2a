#include "qv/ui/updates/update_site.hpp"

#include <fmt/format.h>

#include "qv/module/scrambled_text.hpp"

#ifndef QV_UPDATE_KEY
#define QV_UPDATE_KEY ""
#endif
#ifndef QV_UPDATE_BASE_URL
#define QV_UPDATE_BASE_URL ""
#endif

namespace qv::ui {
namespace {

static_assert(sizeof(QV_UPDATE_KEY) - 1 <= 64 && sizeof(QV_UPDATE_BASE_URL) - 1 <= 64,
              "the update key and base address are held in 64-byte scrambled records");
constexpr module::ScrambledText kKey = module::scramble_string(QV_UPDATE_KEY);
constexpr module::ScrambledText kBaseUrl = module::scramble_string(QV_UPDATE_BASE_URL);

// Hands the status and the blocks on, and remembers which side of the
// answer a failure came from.
class Reader : public http::BodyReader {
 public:
  explicit Reader(const BlockSink& sink) : sink_(sink) {}

  bool on_status(std::uint16_t status) override {
    status_ = status;
    return status < 400;
  }
  bool on_block(std::span<const std::uint8_t> block) override { return sink_(block); }

  std::optional<std::uint16_t> status() const { return status_; }

 private:
  const BlockSink& sink_;
  std::optional<std::uint16_t> status_;
};

}  // namespace

UpdateSite built_in_update_site() {
  return {.verifying_key = module::unscramble_string(kKey), .base_url = module::unscramble_string(kBaseUrl)};
}

std::string downloads_base_url(const UpdateSite& site) {
  std::string_view base = site.base_url;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return fmt::format("{}/downloads", base);
}

HttpGetEnd http_get(const UpdateSite& site, const std::string& url, std::chrono::seconds timeout,
                    const BlockSink& on_block) {
  http::HttpAgent agent({.request = timeout, .connect = UpdateTimeouts::kConnect}, site.user_agent, site.test_route);
  if (agent.tls_failed()) return {.error = "TLS: TLS is not available"};
  Reader reader(on_block);
  const auto ended = agent.get_streamed(url, reader);
  if (!reader.status()) return {.error = ended ? std::string("the site gave no answer") : ended.error()};
  if (*reader.status() >= 400) return {.error = fmt::format("the site answered {}", *reader.status())};
  if (!ended) return {.body_error = ended.error()};
  return {};
}

}  // namespace qv::ui
