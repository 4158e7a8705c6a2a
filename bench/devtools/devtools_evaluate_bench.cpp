// Times N sequential "Runtime.evaluate" round trips on the control
// connection of a browser already listening on a DevTools port.
//
//   devtools_evaluate_bench <port> <N>
//
// Prints one line: "ours <N> round trips in <ms> ms: <per second>/s".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qv/game/browser.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <devtools port> <round trips>\n", argv[0]);
    return 2;
  }
  const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
  const int n = std::atoi(argv[2]);
  qv::game::BrowserSettings settings;
  qv::game::DevToolsBrowser browser(settings, port, "");
  if (!browser.connect()) {
    std::fprintf(stderr, "no page answers on port %u\n", port);
    return 1;
  }
  const nlohmann::json params = {{"expression", "1 + 1"}, {"returnByValue", true}};
  // Warm-up, as the other side gets.
  for (int i = 0; i < 50; ++i) (void)browser.command("Runtime.evaluate", params);

  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    auto reply = browser.command("Runtime.evaluate", params);
    if (!reply || (*reply)["result"]["value"] != 2) {
      std::fprintf(stderr, "round trip %d failed: %s\n", i, reply ? reply->dump().c_str() : reply.error().c_str());
      return 1;
    }
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("ours %d round trips in %.1f ms: %.0f/s\n", n, ms, n / (ms / 1000.0));
  return 0;
}
