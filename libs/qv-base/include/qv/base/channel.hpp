// An unbounded many-producer, many-consumer queue with receive time-outs.
//
// Channel<T> is shared through std::shared_ptr by its senders and receivers.
// send() never blocks; after close() every send is dropped (returns false)
// and receivers get what is left, then nothing. All members are safe to call
// from any thread.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace qv {

template <class T>
class Channel {
 public:
  static std::shared_ptr<Channel> create() { return std::make_shared<Channel>(); }

  // Queues `value`. False (and the value dropped) when the channel is closed.
  bool send(T value) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      queue_.push_back(std::move(value));
    }
    ready_.notify_one();
    return true;
  }

  // The oldest value, or nothing when the queue is empty right now.
  std::optional<T> try_receive() {
    std::lock_guard lock(mutex_);
    return pop_locked();
  }

  // Waits up to `timeout` for a value. Nothing on time-out, or at once when
  // the channel is closed and empty.
  template <class Rep, class Period>
  std::optional<T> receive_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [&] { return !queue_.empty() || closed_; });
    return pop_locked();
  }

  // Ends the channel: later sends are dropped, waiting receivers wake.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

 private:
  std::optional<T> pop_locked() {
    if (queue_.empty()) return std::nullopt;
    std::optional<T> value(std::move(queue_.front()));
    queue_.pop_front();
    return value;
  }

  // Guarded by mutex_.
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> queue_;
  bool closed_ = false;
};

// A slot filled at most once and waited on with a time-out: the reply of one
// request. The first set() wins; later ones are ignored. Thread-safe.
template <class T>
class OneShot {
 public:
  static std::shared_ptr<OneShot> create() { return std::make_shared<OneShot>(); }

  // Fills the slot. False when it was already filled.
  bool set(T value) {
    {
      std::lock_guard lock(mutex_);
      if (value_) return false;
      value_.emplace(std::move(value));
    }
    ready_.notify_all();
    return true;
  }

  // The value once set, or nothing after `timeout`.
  template <class Rep, class Period>
  std::optional<T> wait_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [&] { return value_.has_value(); });
    return value_;
  }

  bool is_set() const {
    std::lock_guard lock(mutex_);
    return value_.has_value();
  }

 private:
  // Guarded by mutex_.
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<T> value_;
};

}  // namespace qv
