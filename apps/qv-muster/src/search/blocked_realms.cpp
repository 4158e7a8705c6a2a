#include "search/blocked_realms.hpp"

#include <string>
#include <string_view>
#include <system_error>

#include "qv/config/json_files.hpp"
#include "qv/config/json_values.hpp"
#include "qv/platform/files.hpp"

namespace qv::muster {
namespace {

using nlohmann::ordered_json;

constexpr std::string_view kSpace = " \t\n\v\f\r";

std::optional<std::int64_t> parse_realm_text(std::string_view text) {
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return std::nullopt;
  return config::parse_decimal_integer(text.substr(first, text.find_last_not_of(kSpace) - first + 1));
}

struct LoadedList {
  std::set<std::int64_t> realms;
  bool damaged = false;
};

LoadedList damaged_list() {
  LoadedList list;
  list.damaged = true;
  return list;
}

LoadedList read_list(const std::filesystem::path& path) {
  // Not a regular file, too large, not JSON, a byte-order mark or nesting
  // too deep: damaged.
  const auto read = qv::config::read_json_file(path);
  if (read.damage) return damaged_list();
  if (!read.value) return {};
  if (!read.value->is_object()) return damaged_list();
  const ordered_json& json = *read.value;
  const auto entry = json.find("reinos");
  if (entry == json.end()) return {};
  if (!entry->is_array()) return damaged_list();
  LoadedList list;
  for (const auto& value : *entry) {
    if (const auto realm = json_realm_number(value)) list.realms.insert(*realm);
  }
  return list;
}

}  // namespace

std::optional<std::int64_t> json_realm_number(const ordered_json& value) {
  if (value.is_number_integer()) return config::json_int64(value);
  if (value.is_string()) return parse_realm_text(value.get_ref<const std::string&>());
  return std::nullopt;
}

BlockedRealms::BlockedRealms(std::filesystem::path path, std::set<std::int64_t> realms, bool damaged)
    : path_(std::move(path)), realms_(std::move(realms)), damaged_(damaged) {}

bool BlockedRealms::replace(std::vector<std::int64_t> realms) {
  std::set<std::int64_t> wanted(realms.begin(), realms.end());
  std::lock_guard lock(mutex_);
  if (wanted == realms_) return false;
  realms_ = std::move(wanted);

  ordered_json file = ordered_json::object();
  file["reinos"] = ordered_json::array();
  for (const auto realm : realms_) file["reinos"].push_back(realm);
  // The user's list in memory is what counts; a failed write is not
  // reported, and the next change tries again.
  if (damaged_) {
    std::error_code ignored;
    if (!std::filesystem::exists(path_, ignored) || qv::platform::keep_damaged_copy(path_)) {
      damaged_ = false;
    }
  }
  if (!damaged_) {
    (void)qv::platform::write_file_atomic(path_, file.dump(2));
  }
  return true;
}

std::vector<std::int64_t> BlockedRealms::sorted() const {
  std::lock_guard lock(mutex_);
  return {realms_.begin(), realms_.end()};
}

bool BlockedRealms::contains(std::int64_t realm) const {
  std::lock_guard lock(mutex_);
  return realms_.contains(realm);
}

std::shared_ptr<BlockedRealms> load_blocked_realms(const std::filesystem::path& path) {
  auto list = read_list(path);
  return std::make_shared<BlockedRealms>(path, std::move(list.realms), list.damaged);
}

}  // namespace qv::muster
