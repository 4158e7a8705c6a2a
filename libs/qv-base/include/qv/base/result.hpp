// Results that carry a message text on failure.
//
// Result<T> holds either a T or the text of what went wrong, worded for the
// person who reads it. Result<void> is for operations that return nothing.
// Values, so any thread may hold one; no shared state.
#pragma once
#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace qv {

template <class T>
using Result = tl::expected<T, std::string>;

// The failure branch of any Result: `return qv::fail("no such realm");`.
inline tl::unexpected<std::string> fail(std::string message) {
  return tl::unexpected<std::string>(std::move(message));
}

}  // namespace qv
