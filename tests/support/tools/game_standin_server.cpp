// Runs the local game stand-in until interrupted, for trying the program by
// hand and for benchmarks run from scripts.
//
//   game_standin_server [--seed N] [--page-realm K] [--latency MS]
//                       [--variant login_screen|login_modal|lazy_form|
//                                  rejected_password|already_authenticated]
//                       [--realm-host K=N]... [--login L --password P]
//
// It prints the port and the --host-resolver-rules switch for a browser on
// its first line as JSON, then one line per request on standard error.
#include <signal.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "qv/testing/game_standin.hpp"

namespace {

volatile sig_atomic_t stop_requested = 0;

void on_signal(int) { stop_requested = 1; }

bool parse_int(std::string_view text, long long& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

int usage(const std::string& problem) {
  std::cerr << "game_standin_server: " << problem << "\n"
            << "usage: game_standin_server [--seed N] [--page-realm K] [--latency MS] [--variant NAME]"
               " [--realm-host K=N]... [--login L --password P]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using qv::testing::LoginVariant;
  qv::testing::GameStandinOptions options;
  std::chrono::milliseconds latency{0};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    long long number = 0;
    if (arg == "--seed" && parse_int(value(), number)) {
      options.seed = static_cast<std::uint64_t>(number);
    } else if (arg == "--page-realm" && parse_int(value(), number)) {
      options.page_realm = number;
    } else if (arg == "--latency" && parse_int(value(), number) && number >= 0) {
      latency = std::chrono::milliseconds(number);
    } else if (arg == "--login") {
      options.login = value();
    } else if (arg == "--password") {
      options.password = value();
    } else if (arg == "--realm-host") {
      const std::string pair = value();
      const auto eq = pair.find('=');
      long long realm = 0, host = 0;
      if (eq == std::string::npos || !parse_int(std::string_view(pair).substr(0, eq), realm) ||
          !parse_int(std::string_view(pair).substr(eq + 1), host) || host < 1) {
        return usage("bad --realm-host " + pair);
      }
      options.realm_hosts[realm] = static_cast<int>(host);
    } else if (arg == "--variant") {
      const std::string name = value();
      if (name == "login_screen") {
        options.login_variant = LoginVariant::login_screen;
      } else if (name == "login_modal") {
        options.login_variant = LoginVariant::login_modal;
      } else if (name == "lazy_form") {
        options.login_variant = LoginVariant::lazy_form;
      } else if (name == "rejected_password") {
        options.login_variant = LoginVariant::rejected_password;
      } else if (name == "already_authenticated") {
        options.login_variant = LoginVariant::already_authenticated;
      } else {
        return usage("unknown variant " + name);
      }
    } else {
      return usage("unknown or incomplete argument " + arg);
    }
  }

  auto started = qv::testing::GameStandin::start(options);
  if (!started) {
    std::cerr << "game_standin_server: " << started.error() << "\n";
    return 1;
  }
  auto& game = **started;
  game.set_answer_latency(latency);
  std::cout << nlohmann::json{{"port", game.port()},
                              {"game_url", game.game_url()},
                              {"host_resolver_rules", game.host_resolver_rules()},
                              {"realm_host_pattern", game.realm_host_pattern()},
                              {"page_realm_url", game.realm_url(options.page_realm)}}
                   .dump()
            << std::endl;

  ::signal(SIGINT, on_signal);
  ::signal(SIGTERM, on_signal);
  std::size_t shown = 0;
  while (!stop_requested) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto log = game.requests();
    for (; shown < log.size(); ++shown) {
      const auto& r = log[shown];
      std::cerr << r.method << " https://" << r.host << r.path;
      if (r.route) std::cerr << " route " << *r.route << " ids " << r.chunk_ids.size();
      std::cerr << "\n";
    }
  }
  return 0;
}
