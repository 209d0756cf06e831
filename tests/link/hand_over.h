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
        std::unique_lock<std::mutex> lock(m_mutex);
        m_pending.insert(m_pending.end(), values, values + count);
        ++m_waiting;
        m_changed.notify_all();
        const unsigned long ticket = m_delivered + m_pending.size();
        // A test that never pumps fails here instead of hanging its worker for ever.
        if (!m_changed.wait_for(lock, std::chrono::seconds(30),
                                [&] { return m_handled >= ticket; })) {
            ADD_FAILURE() << "a delivered value was not handled within 30 s";
        }
        --m_waiting;
    }

    // Handles everything delivered so far; the UI thread's dispatch().
    void Pump() {
        std::lock_guard<std::mutex> lock(m_mutex);
        HandlePendingLocked();
    }

    // Pumps until pred holds on what was received; false after the timeout.
    bool PumpUntil(const std::function<bool(const std::vector<T>&)>& pred,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            HandlePendingLocked();
            if (pred(m_received)) {
                return true;
            }
            if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout) {
                return pred(m_received);
            }
        }
    }

    // Waits, without handling anything, until a worker is blocked in Deliver().
    bool WaitForBlockedWorker(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_waiting > 0; });
    }

    std::vector<T> Received() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }

  private:
    void HandlePendingLocked() {
        for (const T& v : m_pending) {
            m_received.push_back(v);
        }
        m_delivered += m_pending.size();
        m_handled = m_delivered;
        m_pending.clear();
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<T> m_pending;
    std::vector<T> m_received;
    unsigned long m_delivered = 0;
    unsigned long m_handled = 0;
    int m_waiting = 0;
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
