// Generated houses chats: random chat names and the creation of a new
// chat through the posting window's ChatApi.
//
// random_chat_name() takes its bytes from a RandomSource, the system's
// random source unless a caller (a test) passes another; when the source
// fails, a xorshift generator seeded from the wall clock stands in, so a
// name is always made. create_houses_chat() runs on a worker thread and
// blocks in the ChatApi calls; it keeps no state. Any thread.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "publishing/chat_options.hpp"
#include "qv/base/clock.hpp"
#include "qv/game/chat_api.hpp"

namespace qv::muster {

// Fills every byte of its argument; false when it could not.
using RandomSource = std::function<bool(std::span<std::uint8_t>)>;

// The system's random source (qv::platform::fill_system_random).
const RandomSource& system_random_source();

// `prefix` without the white space at its start, followed by
// min(length, 24) characters of the alphabet of `chars`, each the random
// byte modulo the alphabet's size. When `source` fails, the bytes come from
// a xorshift generator whose state is the clock's wall time in nanoseconds
// since 1970 with its lowest bit set.
std::string random_chat_name(std::string_view prefix, std::uint32_t length, ChatChars chars,
                             const RandomSource& source = system_random_source(), const Clock& clock = system_clock());

// Makes up to 5 names from the options' prefix, length and alphabet and
// creates the chat under the first that find_by_name() does not know.
// Fails (refused) with "the chat name is empty: set a prefix or a length"
// before asking anything when a name is blank, and with "every name tried
// already exists: use a longer random part than {length}" when all 5 were
// taken; errors of find_by_name() and create() pass through unchanged.
game::ChatResult<GeneratedChat> create_houses_chat(game::ChatApi& api, const ChatOptions& options,
                                                   const RandomSource& source = system_random_source(),
                                                   const Clock& clock = system_clock());

}  // namespace qv::muster
