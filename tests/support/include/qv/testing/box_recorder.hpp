// Records the message boxes and Yes/No questions raised during a test
// instead of showing them; questions get the scripted answers, in order
// (No once they run out). Installs itself as the process's box backend for
// its life: one recorder at a time. Header-only; any thread may raise a box.
#pragma once
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "qv/platform/message_box.hpp"

namespace qv::testing {

struct RecordedBox {
  std::string caption;
  std::string text;
  bool question = false;
  bool answer = false;  // a question's answer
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
           const bool answer = !answers_.empty() && answers_.front();
           if (!answers_.empty()) answers_.pop_front();
           boxes_.push_back({caption, text, true, answer});
           return answer;
         }});
  }
  ~BoxRecorder() { platform::set_message_box_backend({}); }
  BoxRecorder(const BoxRecorder&) = delete;
  BoxRecorder& operator=(const BoxRecorder&) = delete;

  // The answers the next questions get, in order, replacing those left.
  void answer_questions(std::vector<bool> answers) {
    std::lock_guard lock(mutex_);
    answers_.assign(answers.begin(), answers.end());
  }

  // Every box and question so far, in order.
  std::vector<RecordedBox> boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<bool> answers_;
  std::vector<RecordedBox> boxes_;
};

}  // namespace qv::testing
