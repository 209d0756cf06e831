#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "link/hid_backend.h"

namespace tarvik::test {

// A HID backend with scripted interfaces. Every opened handle shares the state of its
// path: the reports written, and whether the device has been pulled out. An input report
// goes to every handle open on its path, as hidraw gives each open file its own copy
// (one queued while none is open waits for the next). Closing a handle while a read or
// write is in progress on it is recorded.
class FakeHidBackend : public HidBackend {
  public:
    using Report = std::vector<std::uint8_t>;

    std::vector<HidDeviceInfo> interfaces;

    std::vector<HidDeviceInfo> Enumerate() override {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_listings;
        m_changed.notify_all();
        // A held listing is let go by the test; one that never is fails, not hangs.
        if (!m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return !m_holdListing; })) {
            ADD_FAILURE() << "a held listing was never released";
        }
        if (m_listingDelay.count() > 0) {
            const auto until = std::chrono::steady_clock::now() + m_listingDelay;
            m_changed.wait_until(lock, until, [] { return false; });
        }
        return interfaces;
    }
    // While held, listings block until released: a slow listing of many devices.
    void HoldListing(bool hold) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holdListing = hold;
        m_changed.notify_all();
    }
    // Every listing takes this long, as on a machine with many devices.
    void SetListingDelay(std::chrono::milliseconds delay) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_listingDelay = delay;
    }
    // Waits until `count` listings have begun.
    bool WaitForListings(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_listings >= count; });
    }
    int Listings() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_listings;
    }

    std::unique_ptr<HidDevice> Open(const std::string& path) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failOpen) {
            return nullptr;
        }
        ++m_opens[path];
        ++m_liveHandles;
        auto device = std::make_unique<Device>(*this, path);
        device->m_input = std::move(m_input[path]);
        m_input[path].clear();
        m_devices.insert(device.get());
        return device;
    }
    int OpenProblem(const std::string&) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_openProblem;
    }
    std::uint64_t EventSequence() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sequence;
    }
    void StartWatching(EventCallback) override {}
    void StopWatching() override {}

    void QueueInput(const std::string& path, Report report) {
        std::lock_guard<std::mutex> lock(m_mutex);
        bool delivered = false;
        for (Device* device : m_devices) {
            if (device->m_path == path) {
                device->m_input.push_back(report);
                delivered = true;
            }
        }
        if (!delivered) {
            m_input[path].push_back(std::move(report));
        }
        m_changed.notify_all();
    }
    void Remove(const std::string& path) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_removed[path] = true;
        m_changed.notify_all();
    }
    void Reattach(const std::string& path) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_removed[path] = false;
    }
    // While held, writes block until released: a write in flight.
    void HoldWrites(bool hold) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holdWrites = hold;
        m_changed.notify_all();
    }
    // Every write takes this long before it returns, as one to a device that does not
    // take output reports lasts until the kernel gives up.
    void SetWriteDelay(std::chrono::milliseconds delay) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_writeDelay = delay;
    }
    // Writes fail with this errno while the device stays attached; 0 lets them succeed.
    void FailWrites(int error) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_writeError = error;
    }
    // Opens fail; OpenProblem tells `problem` for them.
    void FailOpens(bool fail, int problem = 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failOpen = fail;
        m_openProblem = problem;
    }
    void SetEventSequence(std::uint64_t sequence) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sequence = sequence;
    }
    bool WaitForWriteStarted(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_writesInProgress > 0; });
    }

    bool WaitForReadInProgress(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_readsInProgress > 0; });
    }

    std::vector<Report> Written(const std::string& path) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_written[path];
    }
    int Opens(const std::string& path) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_opens[path];
    }
    int LiveHandles() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_liveHandles;
    }
    int FailedReads() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_failedReads;
    }
    int ClosedDuringRead() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_closedDuringRead;
    }
    int ClosedDuringWrite() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_closedDuringWrite;
    }
    int WritesInProgress() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_writesInProgress;
    }

  private:
    class Device : public HidDevice {
      public:
        Device(FakeHidBackend& backend, std::string path)
            : m_backend(backend), m_path(std::move(path)) {}
        ~Device() override {
            std::lock_guard<std::mutex> lock(m_backend.m_mutex);
            m_backend.m_devices.erase(this);
            if (m_inRead) {
                ++m_backend.m_closedDuringRead;
            }
            if (m_inWrite) {
                ++m_backend.m_closedDuringWrite;
            }
            --m_backend.m_liveHandles;
        }

        int Write(const std::uint8_t* report, std::size_t size) override {
            std::unique_lock<std::mutex> lock(m_backend.m_mutex);
            m_inWrite = true;
            ++m_backend.m_writesInProgress;
            m_backend.m_changed.notify_all();
            // A held write is let go by the test; one that never is fails, not hangs.
            if (!m_backend.m_changed.wait_for(lock, std::chrono::seconds(30),
                                              [&] { return !m_backend.m_holdWrites; })) {
                ADD_FAILURE() << "a held write was never released";
            }
            if (m_backend.m_writeDelay.count() > 0) {
                const auto until = std::chrono::steady_clock::now() + m_backend.m_writeDelay;
                m_backend.m_changed.wait_until(lock, until, [] { return false; });
            }
            --m_backend.m_writesInProgress;
            m_inWrite = false;
            m_backend.m_changed.notify_all();
            if (m_backend.m_removed[m_path]) {
                return kHidGone;
            }
            if (m_backend.m_writeError != 0) {
                m_lastError = m_backend.m_writeError;
                return kHidWriteFailed;
            }
            m_backend.m_written[m_path].emplace_back(report, report + size);
            return static_cast<int>(size);
        }

        int LastError() const override {
            std::lock_guard<std::mutex> lock(m_backend.m_mutex);
            return m_lastError;
        }

        int Read(std::uint8_t* buf, std::size_t size, int timeoutMs) override {
            std::unique_lock<std::mutex> lock(m_backend.m_mutex);
            m_inRead = true;
            ++m_backend.m_readsInProgress;
            m_backend.m_changed.notify_all();
            auto& queue = m_input;
            m_backend.m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
                return !queue.empty() || m_backend.m_removed[m_path];
            });
            m_inRead = false;
            --m_backend.m_readsInProgress;
            if (m_backend.m_removed[m_path]) {
                ++m_backend.m_failedReads;
                return kHidGone;
            }
            if (queue.empty()) {
                return 0;
            }
            Report r = std::move(queue.front());
            queue.pop_front();
            const std::size_t n = std::min(size, r.size());
            std::copy(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(n), buf);
            return static_cast<int>(n);
        }

        FakeHidBackend& m_backend;
        std::string m_path;
        // Guarded by m_backend.m_mutex.
        std::deque<Report> m_input;
        bool m_inRead = false;
        bool m_inWrite = false;
        int m_lastError = 0;
    };

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, std::deque<Report>> m_input;  // queued while no handle was open
    std::set<Device*> m_devices;
    std::map<std::string, std::vector<Report>> m_written;
    std::map<std::string, bool> m_removed;
    std::map<std::string, int> m_opens;
    int m_liveHandles = 0;
    int m_failedReads = 0;
    int m_closedDuringRead = 0;
    int m_closedDuringWrite = 0;
    std::chrono::milliseconds m_writeDelay{0};
    int m_writeError = 0;
    int m_writesInProgress = 0;
    int m_readsInProgress = 0;
    bool m_holdWrites = false;
    bool m_holdListing = false;
    int m_listings = 0;
    std::chrono::milliseconds m_listingDelay{0};
    bool m_failOpen = false;
    int m_openProblem = 0;
    std::uint64_t m_sequence = 0;
};

}  // namespace tarvik::test
