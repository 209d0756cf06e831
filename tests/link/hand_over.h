#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvik::test {

// Stands in for the window's blocking hand-over: a worker's Deliver() returns only after
// the test thread (playing the UI thread) has handled the value in Pump().
template <typename T>
class HandOver {
  public:
    void Deliver(const T& value) { DeliverAll(&value, 1); }

    // Several values in one hand-over, handled together.
    void DeliverAll(const T* values, std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        pending_.insert(pending_.end(), values, values + count);
        ++waiting_;
        changed_.notify_all();
        const unsigned long ticket = delivered_ + pending_.size();
        // A test that never pumps fails here instead of hanging its worker for ever.
        if (!changed_.wait_for(lock, std::chrono::seconds(30),
                               [&] { return handled_ >= ticket; })) {
            ADD_FAILURE() << "a delivered value was not handled within 30 s";
        }
        --waiting_;
    }

    // Handles everything delivered so far; the UI thread's dispatch().
    void Pump() {
        std::lock_guard<std::mutex> lock(mutex_);
        HandlePendingLocked();
    }

    // Pumps until pred holds on what was received; false after the timeout.
    bool PumpUntil(const std::function<bool(const std::vector<T>&)>& pred,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            HandlePendingLocked();
            if (pred(received_)) {
                return true;
            }
            if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
                return pred(received_);
            }
        }
    }

    // Waits, without handling anything, until a worker is blocked in Deliver().
    bool WaitForBlockedWorker(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return waiting_ > 0; });
    }

    std::vector<T> Received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

  private:
    void HandlePendingLocked() {
        for (const T& v : pending_) {
            received_.push_back(v);
        }
        delivered_ += pending_.size();
        handled_ = delivered_;
        pending_.clear();
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<T> pending_;
    std::vector<T> received_;
    unsigned long delivered_ = 0;
    unsigned long handled_ = 0;
    int waiting_ = 0;
};

// Waits for a condition that another thread makes true, checking it every millisecond.
inline bool WaitFor(const std::function<bool()>& pred,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (int tries = 0; !pred(); ++tries) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        if (tries < 100) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

}  // namespace tarvik::test
