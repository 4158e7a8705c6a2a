#include "publishing/chat_creation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "qv/config/text.hpp"
#include "qv/platform/random.hpp"

namespace qv::muster {
namespace {

constexpr std::uint32_t kMaxRandomPart = 24;
constexpr int kNameTries = 5;

std::string_view alphabet(ChatChars chars) {
  switch (chars) {
    case ChatChars::Letters: return "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    case ChatChars::Digits: return "0123456789";
    case ChatChars::Both: break;
  }
  return "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
}

// The fall-back when the system source fails: good enough to vary chat
// names, which only need to avoid names already taken.
void fill_xorshift(std::span<std::uint8_t> out, const Clock& clock) {
  const auto since_epoch = clock.wall_now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  std::uint64_t state = nanos < 0 ? 1 : (static_cast<std::uint64_t>(nanos) | 1);
  for (std::uint8_t& byte : out) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
}

}  // namespace

const RandomSource& system_random_source() {
  static const RandomSource source = [](std::span<std::uint8_t> out) { return platform::fill_system_random(out); };
  return source;
}

std::string random_chat_name(std::string_view prefix, std::uint32_t length, ChatChars chars, const RandomSource& source,
                             const Clock& clock) {
  std::vector<std::uint8_t> bytes(std::min(length, kMaxRandomPart));
  if (!bytes.empty() && !(source && source(bytes))) fill_xorshift(bytes, clock);
  const std::string_view letters = alphabet(chars);
  std::string name = config::trim_space_start(prefix);
  for (const std::uint8_t byte : bytes) name += letters[byte % letters.size()];
  return name;
}

game::ChatResult<GeneratedChat> create_houses_chat(game::ChatApi& api, const ChatOptions& options,
                                                   const RandomSource& source, const Clock& clock) {
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    std::string name = random_chat_name(options.prefix, options.length, options.chars, source, clock);
    if (config::trim_space(name).empty()) {
      return tl::unexpected(game::ChatApiError{"the chat name is empty: set a prefix or a length", true});
    }
    auto exists = api.find_by_name(name);
    if (!exists) return tl::unexpected(exists.error());
    if (*exists) continue;
    auto url = api.create(name);
    if (!url) return tl::unexpected(url.error());
    return GeneratedChat{.name = std::move(name), .url = std::move(*url)};
  }
  return tl::unexpected(game::ChatApiError{
      fmt::format("every name tried already exists: use a longer random part than {}", options.length), true});
}

}  // namespace qv::muster
