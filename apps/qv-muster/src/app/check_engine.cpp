#include "app/check_engine.hpp"

#include <fmt/format.h>

#include "qv/base/channel.hpp"
#include "qv/game/realm_hosts.hpp"
#include "qv/players/player_names.hpp"
#include "qv/players/window_set.hpp"

namespace qv::muster {

namespace {

// One record in the CSV form of the suite's exports (comma, quotation
// marks around fields that need them), appended to `out`.
void write_csv_record(std::string& out, std::initializer_list<std::string_view> fields) {
  bool first = true;
  for (auto field : fields) {
    if (!first) out += ',';
    first = false;
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
      out += field;
      continue;
    }
    out += '"';
    for (char c : field) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  out += '\n';
}

}  // namespace

std::string check_engine_label(const players::ScanProgress& progress) {
  return fmt::format("{}", players::phase_text(progress.phase));
}

void run_check_engine(const module::ModuleFolders& folders) {
  const auto config = folders.root / "config";

  // Realm hosts and the selection syntax.
  const auto hosts = game::RealmHosts::load(config / "realms.json");
  (void)game::parse_realm_selection("1,2,3", hosts.realms());

  (void)players::compact_number(1'000'000);

  // The account window set: windows built, never connected, then closed.
  auto status_channel = Channel<players::WindowStatusEvent>::create();
  auto windows = players::WindowSet::build(config / "accounts.json", config::Json::object(), status_channel,
                                           [] {}, check_engine_label);
  windows.stop_all(false);

  std::string csv;
  csv.reserve(8192);
  write_csv_record(csv, {"id", "name"});
}

}  // namespace qv::muster
