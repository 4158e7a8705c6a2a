// Little-endian loads and stores for the codec. Built from single bytes so
// they are correct on any host; compilers turn them into one move.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv::codec::detail {

template <std::size_t N>
inline std::uint64_t load_le(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < N; ++i) v |= std::uint64_t(p[i]) << (8 * i);
  return v;
}

template <std::size_t N, class Out>
inline void store_le(Out& out, std::uint64_t v) {
  for (std::size_t i = 0; i < N; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace qv::codec::detail
