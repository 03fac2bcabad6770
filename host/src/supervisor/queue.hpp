#pragma once
// The supervisor's inbox (unbounded, order-keeping, many senders, one receiver) and the one-shot
// signal that tells it an engine has ended. Senders may be on any thread; the receiver waits on
// one executor (the supervisor's strand), which also runs the wake-ups, so no wake-up is lost.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace brevant {

template <typename T>
class RequestQueue : public std::enable_shared_from_this<RequestQueue<T>> {
  public:
    explicit RequestQueue(boost::asio::any_io_executor receiver) : doorbell_(std::move(receiver)) {}

    // False once the queue is closed: the item is dropped.
    bool push(T item) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return false;
            items_.push_back(std::move(item));
        }
        wake();
        return true;
    }

    // Ends the receiver's wait; queued items are dropped with the queue.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        wake();
    }

    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    // The next item in arrival order, or nullopt once closed. Receiver executor only.
    boost::asio::awaitable<std::optional<T>> pop() {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (closed_) co_return std::nullopt;
                if (!items_.empty()) {
                    T item = std::move(items_.front());
                    items_.pop_front();
                    co_return item;
                }
                waiting_ = true;
            }
            doorbell_.expires_at(boost::asio::steady_timer::time_point::max());
            co_await doorbell_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
        }
    }

  private:
    void wake() {
        {
            std::lock_guard lock(mutex_);
            if (!std::exchange(waiting_, false)) return;
        }
        boost::asio::post(doorbell_.get_executor(),
                          [self = this->shared_from_this()] { self->doorbell_.cancel(); });
    }

    mutable std::mutex mutex_;
    std::deque<T> items_;
    bool closed_ = false;
    bool waiting_ = false;
    boost::asio::steady_timer doorbell_;
};

class OneShotSignal : public std::enable_shared_from_this<OneShotSignal> {
  public:
    explicit OneShotSignal(boost::asio::any_io_executor waiter) : doorbell_(std::move(waiter)) {}

    // Any thread; later calls do nothing.
    void set() {
        {
            std::lock_guard lock(mutex_);
            if (std::exchange(set_, true)) return;
        }
        boost::asio::post(doorbell_.get_executor(),
                          [self = shared_from_this()] { self->doorbell_.cancel(); });
    }

    bool is_set() const {
        std::lock_guard lock(mutex_);
        return set_;
    }

    // Returns when set, or when the wait is cancelled; callers check is_set(). Waiter executor
    // only.
    boost::asio::awaitable<void> wait() {
        if (is_set()) co_return;
        doorbell_.expires_at(boost::asio::steady_timer::time_point::max());
        co_await doorbell_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    }

  private:
    mutable std::mutex mutex_;
    bool set_ = false;
    boost::asio::steady_timer doorbell_;
};

}  // namespace brevant
