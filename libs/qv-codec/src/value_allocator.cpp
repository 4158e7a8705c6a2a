// Per-thread cache of freed value blocks. Block sizes are rounded up to a
// multiple of kGranule, so that a block freed from one container serves any
// later request of its size class. Requests above kLargestCached bytes and
// frees beyond kMaxCachedBytes per thread go straight to the heap, which
// bounds what a thread keeps. std::pmr's pool resources do not fit here:
// they must get each block back on the resource that made it, and values
// routinely move to another thread before they are destroyed.
#include "qv/codec/value_allocator.hpp"

#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define QV_CODEC_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_CODEC_ASAN 1
#endif
#endif
#ifdef QV_CODEC_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace qv::codec::detail {

namespace {

constexpr std::size_t kGranule = 16;
constexpr std::size_t kLargestCached = 2048;
constexpr std::size_t kClasses = kLargestCached / kGranule;
constexpr std::size_t kMaxCachedBytes = std::size_t(8) << 20;

// Marks a cached block so that the address sanitizer reports any use of it
// as a use after free, as it would for a block given back to the heap.
inline void hide(void* block, std::size_t bytes) {
#ifdef QV_CODEC_ASAN
  ASAN_POISON_MEMORY_REGION(block, bytes);
#else
  (void)block;
  (void)bytes;
#endif
}

inline void reveal(void* block, std::size_t bytes) {
#ifdef QV_CODEC_ASAN
  ASAN_UNPOISON_MEMORY_REGION(block, bytes);
#else
  (void)block;
  (void)bytes;
#endif
}

// The free blocks of one size class, as a stack of pointers kept apart
// from the blocks: taking a block then reads no cold block memory, so a
// run of allocations does not wait on one cache miss after another.
struct FreeStack {
  void** slots;
  std::uint32_t size;
  std::uint32_t capacity;
};

// Plain data, so that it exists for the whole life of its thread and
// needs no guard on access; the Drain below empties it at thread exit.
struct BlockCache {
  FreeStack classes[kClasses];
  std::size_t cached_bytes;
  bool draining_registered;
  bool closed;  // The thread is ending: frees go straight to the heap.
};

constinit thread_local BlockCache cache{};

void drain(BlockCache& local) {
  for (std::size_t c = 0; c < kClasses; ++c) {
    FreeStack& stack = local.classes[c];
    for (std::uint32_t i = 0; i < stack.size; ++i) {
      reveal(stack.slots[i], (c + 1) * kGranule);
      ::operator delete(stack.slots[i]);
    }
    ::operator delete(stack.slots);
    stack = FreeStack{};
  }
  local.cached_bytes = 0;
}

// Its destructor runs when the thread ends (or, on the main thread, at
// exit). Values destroyed after it, by later thread-exit or static
// destructors, free their blocks to the heap.
struct Drain {
  ~Drain() {
    cache.closed = true;
    drain(cache);
  }
};

void register_drain() {
  thread_local Drain drain_at_exit;
  (void)drain_at_exit;
  cache.draining_registered = true;
}

// Room for one more slot; false when it cannot be had.
bool make_room(FreeStack& stack) {
  if (stack.size < stack.capacity) return true;
  const std::uint32_t capacity = stack.capacity == 0 ? 64 : stack.capacity * 2;
  void** slots = static_cast<void**>(::operator new(capacity * sizeof(void*), std::nothrow));
  if (!slots) return false;
  for (std::uint32_t i = 0; i < stack.size; ++i) slots[i] = stack.slots[i];
  ::operator delete(stack.slots);
  stack.slots = slots;
  stack.capacity = capacity;
  return true;
}

// Size class index of a request of `bytes` (1 ..= kLargestCached).
inline std::size_t class_of(std::size_t bytes) { return (bytes - 1) / kGranule; }

}  // namespace

void* allocate_value_block(std::size_t bytes) {
  if (bytes > kLargestCached) return ::operator new(bytes);
  const std::size_t c = class_of(bytes);
  const std::size_t rounded = (c + 1) * kGranule;
  BlockCache& local = cache;
  FreeStack& stack = local.classes[c];
  if (stack.size != 0) {
    void* block = stack.slots[--stack.size];
    local.cached_bytes -= rounded;
    reveal(block, rounded);
    return block;
  }
  return ::operator new(rounded);
}

void release_value_block(void* block, std::size_t bytes) noexcept {
  if (bytes > kLargestCached) {
    ::operator delete(block);
    return;
  }
  const std::size_t c = class_of(bytes);
  const std::size_t rounded = (c + 1) * kGranule;
  BlockCache& local = cache;
  FreeStack& stack = local.classes[c];
  if (local.closed || local.cached_bytes + rounded > kMaxCachedBytes || !make_room(stack)) {
    ::operator delete(block);
    return;
  }
  if (!local.draining_registered) register_drain();
  stack.slots[stack.size++] = block;
  local.cached_bytes += rounded;
  hide(block, rounded);
}

}  // namespace qv::codec::detail
