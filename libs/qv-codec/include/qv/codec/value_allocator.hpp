// The allocator of the containers inside a PackValue (arrays, map entries).
//
// Decoding one large answer builds tens of thousands of small arrays and
// destroying it frees them all again, a pattern that keeps the general heap
// in its slow paths. ValueAllocator hands out blocks of a few standard sizes
// from a small per-thread cache of freed blocks and otherwise goes to
// operator new. It is stateless: every instance is interchangeable, so the
// containers copy, move and swap exactly as with std::allocator. A block may
// be freed on any thread; it then joins that thread's cache. Each thread's
// cache is bounded and is returned to the heap when the thread ends.
#pragma once
#include <cstddef>

namespace qv::codec {

namespace detail {
// Requires: bytes > 0. Never returns nullptr; throws std::bad_alloc as
// operator new does.
void* allocate_value_block(std::size_t bytes);
// Requires: `block` came from allocate_value_block(bytes), on any thread.
void release_value_block(void* block, std::size_t bytes) noexcept;
}  // namespace detail

template <class T>
struct ValueAllocator {
  using value_type = T;

  ValueAllocator() = default;
  template <class U>
  ValueAllocator(const ValueAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) { return static_cast<T*>(detail::allocate_value_block(n * sizeof(T))); }
  void deallocate(T* block, std::size_t n) noexcept { detail::release_value_block(block, n * sizeof(T)); }

  template <class U>
  bool operator==(const ValueAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace qv::codec
