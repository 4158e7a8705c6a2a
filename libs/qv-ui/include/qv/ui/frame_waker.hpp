// Wakes the GUI thread's SDL event wait from any thread.
//
// The waker owns one SDL user event type. wake() pushes one such event unless
// one is already waiting, so a flood of requests costs one event per frame.
// The frame loop hands every event it receives to take(), which re-arms the
// waker. After disarm() (called before SDL shuts down) wakes do nothing.
// wake() and disarm() are thread-safe; take() belongs to the GUI thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "qv/base/result.hpp"
#include "qv/ui/repaint.hpp"

typedef union SDL_Event SDL_Event;

namespace qv::ui {

class FrameWaker : public Repaint::Target, public std::enable_shared_from_this<FrameWaker> {
 public:
  // Requires: SDL's event subsystem is initialised. An error text when SDL
  // has no user event type left.
  static Result<std::shared_ptr<FrameWaker>> create();

  explicit FrameWaker(std::uint32_t event_type) : event_type_(event_type) {}

  void wake() override;

  // True when `event` is this waker's wake-up; the next wake() pushes again.
  bool take(const SDL_Event& event);

  // Stops every later wake(). Waits for a wake() that is pushing right now.
  void disarm();

  // The handle for the application and its workers.
  Repaint handle() { return Repaint(shared_from_this()); }

 private:
  // Constant after construction.
  const std::uint32_t event_type_;

  // Set from a push until take() sees the event.
  std::atomic<bool> pending_{false};

  // Guarded by mutex_: no push starts after disarm() has returned.
  std::mutex mutex_;
  bool armed_ = true;
};

}  // namespace qv::ui
