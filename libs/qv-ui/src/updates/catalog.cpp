#include "qv/ui/updates/catalog.hpp"

#include <sodium.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>

#include "qv/config/text.hpp"

namespace qv::ui {
namespace {

using Json = nlohmann::json;

// Strict standard Base64: "=" pads required, no other characters, no
// non-zero trailing bits.
std::optional<std::string> decode_base64(std::string_view text) {
  if (sodium_init() < 0) return std::nullopt;
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

// The text member `key`; nullopt when it is missing or not text.
std::optional<std::string> text_member(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// An optional text member: missing or null is absent; another type fails.
bool optional_text(const Json& object, const char* key, std::optional<std::string>& out) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

std::optional<Entry> read_entry(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  Entry e;
  const std::pair<const char*, std::string*> texts[] = {
      {"id", &e.id},           {"name", &e.name}, {"description", &e.description}, {"slug", &e.slug},
      {"version", &e.version}, {"file", &e.file}, {"sha256", &e.sha256}};
  for (const auto& [key, field] : texts) {
    auto text = text_member(value, key);
    if (!text) return std::nullopt;
    *field = std::move(*text);
  }
  const auto size = value.find("size");
  if (size == value.end() || !size->is_number_unsigned()) return std::nullopt;
  e.size = size->get<std::uint64_t>();
  if (!optional_text(value, "icon", e.icon) || !optional_text(value, "icon_sha256", e.icon_sha256)) {
    return std::nullopt;
  }
  return e;
}

std::optional<Catalog> read_catalog(std::string_view payload) {
  const Json doc = Json::parse(payload.begin(), payload.end(), nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  const auto apps = doc.find("apps");
  if (apps == doc.end() || !apps->is_array()) return std::nullopt;
  Catalog catalog;
  for (const Json& item : *apps) {
    auto entry = read_entry(item);
    if (!entry) return std::nullopt;
    catalog.apps.push_back(std::move(*entry));
  }
  return catalog;
}

bool is_lower_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool valid_version(std::string_view version) {
  if (version.empty()) return false;
  for (std::size_t start = 0;;) {
    const std::size_t dot = version.find('.', start);
    const std::string_view part = version.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty() || part.size() > 6) return false;
    for (char c : part) {
      if (!is_digit(c)) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

std::vector<std::uint64_t> version_parts(std::string_view version) {
  std::vector<std::uint64_t> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dot = version.find('.', start);
    const std::string_view part = version.substr(start, dot == std::string_view::npos ? dot : dot - start);
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    parts.push_back(ec == std::errc() && end == part.data() + part.size() && !part.empty() ? n : 0);
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

}  // namespace

bool Entry::is_valid() const {
  if (id.empty() || id.size() > 32) return false;
  for (char c : id) {
    if (!is_lower_alnum(c)) return false;
  }
  if (!valid_version(version)) return false;
  if (file != fmt::format("QuelvaneTools-{}-{}.exe", id, version)) return false;
  if (size < 1 || size > 209'715'200) return false;
  if (sha256.size() != 64) return false;
  if (icon && *icon != fmt::format("icons/{}.png", id)) return false;
  return true;
}

void retain_valid_entries(Catalog& catalog) {
  std::erase_if(catalog.apps, [](const Entry& e) { return !e.is_valid(); });
}

Result<Catalog> verify_catalog(std::string_view body, std::string_view key_base64) {
  const Json envelope = Json::parse(body.begin(), body.end(), nullptr, false);
  if (!envelope.is_object()) return fail(kBadSignature);
  const auto payload_text = text_member(envelope, "payload");
  const auto signature_text = text_member(envelope, "signature");
  if (!payload_text || !signature_text) return fail(kBadSignature);
  const auto payload = decode_base64(*payload_text);
  const auto signature = decode_base64(*signature_text);
  const auto key = decode_base64(key_base64);
  if (!payload || !signature || !key) return fail(kBadSignature);
  if (signature->size() != crypto_sign_BYTES || key->size() != crypto_sign_PUBLICKEYBYTES) return fail(kBadSignature);
  const auto* key_bytes = reinterpret_cast<const unsigned char*>(key->data());
  if (crypto_core_ed25519_is_valid_point(key_bytes) != 1) return fail(kBadSignature);
  // libsodium's check is the strict one: S below the group order, R and the
  // key not of small order, the equation over the payload bytes.
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->data()),
                                  reinterpret_cast<const unsigned char*>(payload->data()), payload->size(),
                                  key_bytes) != 0) {
    return fail(kBadSignature);
  }
  auto catalog = read_catalog(*payload);
  if (!catalog) return fail(kBadSignature);
  retain_valid_entries(*catalog);
  return std::move(*catalog);
}

Result<Catalog> fetch_catalog(const UpdateSite& site) {
  std::string body;
  bool too_long = false;
  const auto end = http_get(site, downloads_base_url(site) + "/catalog.json", UpdateTimeouts::kCatalog,
                            [&](std::span<const std::uint8_t> block) {
                              if (body.size() + block.size() > kCatalogLimit) {
                                too_long = true;
                                return false;
                              }
                              body.append(reinterpret_cast<const char*>(block.data()), block.size());
                              return true;
                            });
  if (end.error) return fail(*end.error);
  if (too_long) return fail(fmt::format("the download list is longer than {} bytes", kCatalogLimit));
  if (end.body_error) return fail(*end.body_error);
  return verify_catalog(config::replace_bad_utf8(body), site.verifying_key);
}

bool is_newer_version(std::string_view candidate, std::string_view current) {
  auto a = version_parts(candidate);
  auto b = version_parts(current);
  const std::size_t n = std::max(a.size(), b.size());
  a.resize(n, 0);
  b.resize(n, 0);
  return a > b;
}

}  // namespace qv::ui
