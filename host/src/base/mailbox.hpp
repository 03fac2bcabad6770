#pragma once
// The one queue type of the host: unbounded, order-keeping, many senders on any thread, one
// receiver. The receiver either blocks on it (a thread of its own) or is woken through a hook
// (an async task, see supervisor/queue.hpp). Closing refuses later items; what is queued stays
// for the receiver unless it is taken away with the close.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace brevant {

template <typename T>
class Mailbox {
  public:
    // Called after every push and close, outside the lock, from the sender's thread.
    explicit Mailbox(std::function<void()> on_change = {}) : on_change_(std::move(on_change)) {}

    // False once closed: the item is dropped when this returns, after the lock is released.
    bool push(T item) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return false;
            items_.push_back(std::move(item));
        }
        ready_.notify_one();
        if (on_change_) on_change_();
        return true;
    }

    // Refuses later items; the queued ones are still taken in order.
    void close() { close_and_take_all(false); }

    // Refuses later items and hands back the queued ones (the caller drops them unlocked).
    std::deque<T> close_and_take_all() { return close_and_take_all(true); }

    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    // The next item, or nullopt when there is none now.
    std::optional<T> try_take() {
        std::lock_guard lock(mutex_);
        return take_locked();
    }

    // Blocks for the next item; nullopt once closed and empty.
    std::optional<T> take() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !items_.empty() || closed_; });
        return take_locked();
    }

  private:
    std::deque<T> close_and_take_all(bool take) {
        std::deque<T> taken;
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            if (take) taken.swap(items_);
        }
        ready_.notify_all();
        if (on_change_) on_change_();
        return taken;
    }

    std::optional<T> take_locked() {
        if (items_.empty()) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> items_;
    bool closed_ = false;
    const std::function<void()> on_change_;
};

}  // namespace brevant
