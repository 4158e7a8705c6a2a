// Records the message boxes raised during a test instead of showing them;
// questions get the scripted answers (No once they run out).
#pragma once
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "qv/platform/message_box.hpp"

namespace qv::muster::testing {

struct RecordedBox {
  std::string caption;
  std::string text;
  bool operator==(const RecordedBox&) const = default;
};

class BoxRecorder {
 public:
  explicit BoxRecorder(std::deque<bool> answers = {}) : answers_(std::move(answers)) {
    platform::set_message_box_backend(
        {[this](platform::BoxKind, const std::string& caption, const std::string& text) {
           std::lock_guard lock(mutex_);
           boxes_.push_back({caption, text});
         },
         [this](const std::string& caption, const std::string& text) {
           std::lock_guard lock(mutex_);
           boxes_.push_back({caption, text});
           const bool answer = !answers_.empty() && answers_.front();
           if (!answers_.empty()) answers_.pop_front();
           return answer;
         }});
  }
  ~BoxRecorder() { platform::set_message_box_backend({}); }
  BoxRecorder(const BoxRecorder&) = delete;
  BoxRecorder& operator=(const BoxRecorder&) = delete;

  std::vector<RecordedBox> boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<bool> answers_;
  std::vector<RecordedBox> boxes_;
};

}  // namespace qv::muster::testing
