// A queue of work shared by several worker loops (the posters and the screen
// posters of an auto search).
//
// Items wait in `items`; a worker takes one under `mutex` and holds it as a
// Lease. While the lease lives the item counts in `in_flight`, so the other
// workers know work is still going on; when the lease ends the count falls
// (also when the work threw), the item goes back to the queue if the worker
// put it back, and every waiting worker is woken. Any thread; the fields are
// guarded by `mutex`.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace qv::muster {

template <class Item>
struct WorkQueue {
  std::mutex mutex;
  std::deque<Item> items;
  std::size_t in_flight = 0;
  std::condition_variable wakeup;

  // One taken item. Ends by falling out of scope; put_back() first returns
  // the item to the queue for another worker.
  class Lease {
   public:
    Lease(WorkQueue& queue, Item item) : queue_(&queue), item_(std::move(item)) {}
    Lease(Lease&& other) noexcept : queue_(std::exchange(other.queue_, nullptr)), item_(std::move(other.item_)),
                                    put_back_(other.put_back_) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (!queue_) return;
      {
        std::lock_guard lock(queue_->mutex);
        --queue_->in_flight;
        if (put_back_) queue_->items.push_back(std::move(item_));
      }
      queue_->wakeup.notify_all();
    }

    Item& item() { return item_; }
    void put_back() { put_back_ = true; }

   private:
    WorkQueue* queue_;
    Item item_;
    bool put_back_ = false;
  };

  // Under `mutex`: moves the item at `index` out of the queue into a lease.
  Lease take_locked(std::size_t index) {
    Item item = std::move(items[index]);
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
    ++in_flight;
    return Lease(*this, std::move(item));
  }

  // Under `mutex`: every waiting item, in order; the queue is left empty.
  std::vector<Item> take_all_locked() {
    std::vector<Item> all(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    items.clear();
    return all;
  }
};

}  // namespace qv::muster
