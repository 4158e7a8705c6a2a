#include "sweep_peer.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "qv/game/capture_events.hpp"

namespace qv::bench {
namespace {

using json = nlohmann::json;

constexpr std::string_view kCall = "window.__qvPost(";

// The two JSON string literals of "window.__qvPost(<b64>, <url>)".
std::optional<std::pair<std::string, std::string>> post_arguments(const std::string& expression) {
  if (!expression.starts_with(kCall) || !expression.ends_with(")")) return std::nullopt;
  const auto inner = expression.substr(kCall.size(), expression.size() - kCall.size() - 1);
  const json arguments = json::parse("[" + inner + "]", nullptr, false);
  if (!arguments.is_array() || arguments.size() != 2 || !arguments[0].is_string() || !arguments[1].is_string()) {
    return std::nullopt;
  }
  return std::pair(arguments[0].get<std::string>(), arguments[1].get<std::string>());
}

// The bytes of a good answer text of window.__qvPost.
Result<codec::Bytes> answer_bytes(const std::string& text) {
  const json answer = json::parse(text, nullptr, false);
  if (!answer.is_object() || answer.value("ok", false) != true || !answer.contains("b64") || !answer["b64"].is_string()) {
    return fail(fmt::format("not a good answer: {}", text.substr(0, 120)));
  }
  auto bytes = game::post_data_bytes(answer["b64"].get<std::string>(), true);
  if (!bytes) return fail("the answer is not base64");
  return *bytes;
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

Result<void> install_puppeteer(const std::filesystem::path& folder) {
  if (std::filesystem::exists(folder / "node_modules" / "puppeteer-core")) return {};
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(fmt::format("cannot make {}: {}", folder.string(), error.message()));
  const auto command = fmt::format(
      "cd {} && npm init -y >/dev/null && PUPPETEER_SKIP_DOWNLOAD=1 npm install --no-audit --no-fund "
      "puppeteer-core >/dev/null",
      quoted(folder.string()));
  if (std::system(command.c_str()) != 0) return fail("npm could not install puppeteer-core");
  return {};
}

}  // namespace

tl::expected<nlohmann::json, game::TransportError> RecordingPage::evaluate(const std::string& expression,
                                                                           std::chrono::nanoseconds timeout) {
  auto result = capture_->evaluate(expression, timeout);
  if (const auto arguments = post_arguments(expression)) {
    PageExchange exchange{arguments->first, arguments->second, {}};
    if (result && result->is_string()) exchange.answer = result->get<std::string>();
    std::lock_guard lock(mutex_);
    exchanges_.push_back(std::move(exchange));
  }
  return result;
}

std::vector<PageExchange> RecordingPage::take_exchanges() {
  std::lock_guard lock(mutex_);
  return std::exchange(exchanges_, {});
}

Result<PeerRun> run_peer(std::uint16_t port, const std::vector<PageExchange>& requests, std::uint64_t parallel,
                         std::chrono::milliseconds pause, const std::filesystem::path& work) {
  const std::filesystem::path folder = QV_SWEEP_PEER_DIR;
  if (auto installed = install_puppeteer(folder); !installed) return tl::unexpected(installed.error());
  // Node resolves puppeteer-core from the script's own folder.
  std::error_code error;
  std::filesystem::copy_file(QV_SWEEP_PEER_SCRIPT, folder / "puppeteer_sweep.mjs",
                             std::filesystem::copy_options::overwrite_existing, error);
  if (error) return fail(fmt::format("cannot copy the peer's script: {}", error.message()));

  json list = json::array();
  for (const auto& request : requests) list.push_back({{"b64", request.b64}, {"url", request.url}});
  std::filesystem::create_directories(work, error);
  const auto file = work / "peer_requests.json";
  std::ofstream(file) << json{{"parallel", parallel}, {"pause_ms", pause.count()}, {"requests", list}}.dump();

  const auto command = fmt::format("cd {} && node puppeteer_sweep.mjs {} {}", quoted(folder.string()), port,
                                   quoted(file.string()));
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return fail("cannot run node");
  std::string output;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int status = pclose(pipe);
  const json reply = json::parse(output, nullptr, false);
  if (status != 0 || !reply.is_object() || !reply.contains("answers")) {
    return fail(fmt::format("the peer failed (status {}): {}", status, output.substr(0, 200)));
  }
  PeerRun run;
  run.elapsed_s = reply.value("elapsed_ms", 0.0) / 1000.0;
  for (const auto& answer : reply["answers"]) run.answers.push_back(answer.is_string() ? answer.get<std::string>() : "");
  return run;
}

Result<void> compare_answers(const std::vector<PageExchange>& ours, const std::vector<std::string>& peer) {
  if (ours.size() != peer.size()) return fail(fmt::format("{} answers of ours, {} of the peer", ours.size(), peer.size()));
  for (std::size_t i = 0; i < ours.size(); ++i) {
    const auto mine = answer_bytes(ours[i].answer);
    if (!mine) return fail(fmt::format("request {}, ours: {}", i, mine.error()));
    const auto theirs = answer_bytes(peer[i]);
    if (!theirs) return fail(fmt::format("request {}, the peer's: {}", i, theirs.error()));
    if (*mine != *theirs) {
      return fail(fmt::format("request {}: the peer's answer ({} bytes) differs from ours ({} bytes)", i,
                              theirs->size(), mine->size()));
    }
  }
  return {};
}

}  // namespace qv::bench
