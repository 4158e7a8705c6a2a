// The suite's signed update catalog: its entries, the signature check, the
// validity rules of an entry and the version comparison.
//
// The catalog travels as {"payload": Base64, "signature": Base64}, the
// payload being the JSON text {"apps": [Entry...]} and the signature an
// Ed25519 signature over the payload bytes. Everything here is pure except
// fetch_catalog, which blocks its worker on the network.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/base/result.hpp"
#include "qv/ui/updates/update_site.hpp"

namespace qv::ui {

inline constexpr const char* kBadSignature = "The download list from the site is not signed correctly.";
inline constexpr std::size_t kCatalogLimit = 10'485'760;

struct Entry {
  std::string id;
  std::string name;
  std::string description;
  std::string slug;
  std::string version;
  std::string file;
  std::uint64_t size = 0;
  std::string sha256;
  std::optional<std::string> icon;
  std::optional<std::string> icon_sha256;

  // The rules an entry must pass to be offered, in order: id, version,
  // file name, size, digest length, icon path.
  bool is_valid() const;

  bool operator==(const Entry&) const = default;
};

struct Catalog {
  std::vector<Entry> apps;
};

// Drops every invalid entry; the others keep their order.
void retain_valid_entries(Catalog& catalog);

// The catalog inside `body` when its signature verifies with `key_base64`
// (strict Base64 and strict Ed25519), with only its valid entries;
// otherwise kBadSignature.
Result<Catalog> verify_catalog(std::string_view body, std::string_view key_base64);

// GET "<downloads>/catalog.json" (20 s, at most kCatalogLimit bytes), then
// verify_catalog with the site's key.
Result<Catalog> fetch_catalog(const UpdateSite& site);

// True when the dotted `candidate` is greater than `current`; parts that
// are not numbers count as 0, missing parts as 0.
bool is_newer_version(std::string_view candidate, std::string_view current);

}  // namespace qv::ui
