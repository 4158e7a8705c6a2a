// The peer of the sweep through the page: puppeteer-core, sending the very
// requests our page transport built to the same window.__qvPost of the same
// tab, in the same loops, so that its pace and its answers stand beside ours.
//
// RecordingPage sits between the page transport and the capture and keeps
// every request the transport evaluated with the page's answer. run_peer()
// hands those requests to puppeteer_sweep.mjs (puppeteer-core is installed
// with npm into the build folder for the benchmarks only, and never
// downloads a browser) and reads back its time and answers;
// compare_answers() checks them byte for byte against ours.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qv/base/result.hpp"
#include "qv/game/capture.hpp"
#include "qv/game/page_transport.hpp"

namespace qv::bench {

// One request through window.__qvPost: its two arguments and the page's
// answer text ({"ok": ..., "b64": ...}); empty when the evaluation failed.
struct PageExchange {
  std::string b64;
  std::string url;
  std::string answer;
};

class RecordingPage : public game::TransportPage {
 public:
  explicit RecordingPage(std::shared_ptr<game::TrafficCapture> capture) : capture_(std::move(capture)) {}

  // The exchanges since the last take, in the order they were sent.
  std::vector<PageExchange> take_exchanges();

  std::optional<codec::Bytes> last_request(codec::Int route) const override { return capture_->last_request(route); }
  std::optional<std::string> request_url(codec::Int route) const override { return capture_->request_url(route); }
  void record_probe(std::string_view kind, codec::ByteView body, const std::optional<std::string>& url) override {
    capture_->record_probe(kind, body, url);
  }
  void note_own_request(codec::ByteView body) override { capture_->note_own_request(body); }
  tl::expected<nlohmann::json, game::TransportError> evaluate(const std::string& expression,
                                                              std::chrono::nanoseconds timeout) override;
  std::string page_problem() const override { return capture_->page_problem(); }
  bool is_busy() const override { return capture_->is_busy(); }

 private:
  const std::shared_ptr<game::TrafficCapture> capture_;
  std::mutex mutex_;
  std::vector<PageExchange> exchanges_;  // guarded by mutex_
};

struct PeerRun {
  double elapsed_s = 0.0;            // first request sent to last answer
  std::vector<std::string> answers;  // the page's answer texts, as `requests`
};

// Sends `requests` through puppeteer-core on the browser at `port`, with
// `parallel` loops and `pause` between requests. Installs puppeteer-core
// first when it is missing. `work` is a folder for the request file.
Result<PeerRun> run_peer(std::uint16_t port, const std::vector<PageExchange>& requests, std::uint64_t parallel,
                         std::chrono::milliseconds pause, const std::filesystem::path& work);

// Nothing when every peer answer is good and holds the same bytes as ours;
// else the first difference.
Result<void> compare_answers(const std::vector<PageExchange>& ours, const std::vector<std::string>& peer);

}  // namespace qv::bench
