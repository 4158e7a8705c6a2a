#include "qv/ui/frame_waker.hpp"

#include <SDL.h>

#include <string>

namespace qv::ui {

Result<std::shared_ptr<FrameWaker>> FrameWaker::create() {
  const Uint32 type = SDL_RegisterEvents(1);
  if (type == Uint32(-1)) return fail(std::string("no SDL event type left: ") + SDL_GetError());
  return std::make_shared<FrameWaker>(type);
}

void FrameWaker::wake() {
  std::lock_guard lock(mutex_);
  if (!armed_) return;
  if (pending_.exchange(true)) return;  // a wake-up already waits in the queue
  SDL_Event event{};
  event.type = event_type_;
  if (SDL_PushEvent(&event) != 1) pending_ = false;  // filtered or queue full: let the next one try
}

bool FrameWaker::take(const SDL_Event& event) {
  if (event.type != event_type_) return false;
  pending_ = false;
  return true;
}

void FrameWaker::disarm() {
  std::lock_guard lock(mutex_);
  armed_ = false;
}

}  // namespace qv::ui
