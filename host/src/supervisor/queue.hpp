#pragma once
// The supervisor's inbox (the host's mailbox with an async receiver) and the one-shot signal that
// tells it an engine has ended. Senders may be on any thread; the receiver waits on one executor
// (the supervisor's strand), which also runs the wake-ups, so no wake-up is lost.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/mailbox.hpp"

namespace brevant {

template <typename T>
class RequestQueue : public std::enable_shared_from_this<RequestQueue<T>> {
  public:
    explicit RequestQueue(boost::asio::any_io_executor receiver)
        : doorbell_(std::move(receiver)), mailbox_([this] { wake(); }) {}

    // False once the queue is closed: the item is dropped.
    bool push(T item) { return mailbox_.push(std::move(item)); }

    // Ends the receiver's wait; queued items are dropped at once.
    void close() { mailbox_.close_and_take_all(); }

    bool closed() const { return mailbox_.closed(); }

    // The next item in arrival order, or nullopt once closed. Receiver executor only.
    boost::asio::awaitable<std::optional<T>> pop() {
        for (;;) {
            if (mailbox_.closed()) co_return std::nullopt;
            if (std::optional<T> item = mailbox_.try_take()) co_return item;
            // A push after the look above posts its wake-up behind this wait on the same
            // executor, so it cannot be lost.
            doorbell_.expires_at(boost::asio::steady_timer::time_point::max());
            co_await doorbell_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
        }
    }

  private:
    void wake() {
        boost::asio::post(doorbell_.get_executor(), [weak = this->weak_from_this()] {
            if (auto self = weak.lock()) self->doorbell_.cancel();
        });
    }

    boost::asio::steady_timer doorbell_;
    Mailbox<T> mailbox_;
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
