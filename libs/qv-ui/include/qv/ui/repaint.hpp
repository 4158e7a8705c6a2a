// A handle that asks the GUI thread for a new frame.
//
// Copies are cheap and may be kept and used on any thread. A request wakes
// the frame loop at once, even while it waits for input; requests that come
// before that frame is drawn are folded into it. A default-constructed handle
// (headless frames, tests) does nothing.
#pragma once
#include <memory>

namespace qv::ui {

class Repaint {
 public:
  // What a request reaches: the window shell's wake-up of its event wait.
  class Target {
   public:
    virtual ~Target() = default;
    // Called on any thread; never blocks.
    virtual void wake() = 0;
  };

  Repaint() = default;
  explicit Repaint(std::shared_ptr<Target> target) : target_(std::move(target)) {}

  // Asks for a frame as soon as possible. Safe after the window has closed
  // (nothing happens then).
  void request() const {
    if (target_) target_->wake();
  }

 private:
  // Constant after construction.
  std::shared_ptr<Target> target_;
};

}  // namespace qv::ui
