#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/hid_backend.h"

namespace tarvik::test {

// A HID backend with scripted interfaces. Every opened handle shares the state of its
// path: input reports queued by the test, the reports written, and whether the device
// has been pulled out. Closing a handle while a read or write is in progress on it is
// recorded.
class FakeHidBackend : public HidBackend {
  public:
    using Report = std::vector<std::uint8_t>;

    std::vector<HidDeviceInfo> interfaces;

    std::vector<HidDeviceInfo> Enumerate() override { return interfaces; }

    std::unique_ptr<HidDevice> Open(const std::string& path) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (failOpen_) {
            return nullptr;
        }
        ++opens_[path];
        ++liveHandles_;
        return std::make_unique<Device>(*this, path);
    }
    void StartWatching(EventCallback) override {}
    void StopWatching() override {}

    void QueueInput(const std::string& path, Report report) {
        std::lock_guard<std::mutex> lock(mutex_);
        input_[path].push_back(std::move(report));
        changed_.notify_all();
    }
    void Remove(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        removed_[path] = true;
        changed_.notify_all();
    }
    void Reattach(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        removed_[path] = false;
    }
    // While held, writes block until released: a write in flight.
    void HoldWrites(bool hold) {
        std::lock_guard<std::mutex> lock(mutex_);
        holdWrites_ = hold;
        changed_.notify_all();
    }
    // Every write takes this long before it returns, as one to a device that does not
    // take output reports lasts until the kernel gives up.
    void SetWriteDelay(std::chrono::milliseconds delay) {
        std::lock_guard<std::mutex> lock(mutex_);
        writeDelay_ = delay;
    }
    // Writes fail with this errno while the device stays attached; 0 lets them succeed.
    void FailWrites(int error) {
        std::lock_guard<std::mutex> lock(mutex_);
        writeError_ = error;
    }
    void FailOpens(bool fail) {
        std::lock_guard<std::mutex> lock(mutex_);
        failOpen_ = fail;
    }
    bool WaitForWriteStarted(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return writesInProgress_ > 0; });
    }

    bool WaitForReadInProgress(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return readsInProgress_ > 0; });
    }

    std::vector<Report> Written(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        return written_[path];
    }
    int Opens(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        return opens_[path];
    }
    int LiveHandles() {
        std::lock_guard<std::mutex> lock(mutex_);
        return liveHandles_;
    }
    int FailedReads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return failedReads_;
    }
    int ClosedDuringRead() {
        std::lock_guard<std::mutex> lock(mutex_);
        return closedDuringRead_;
    }
    int ClosedDuringWrite() {
        std::lock_guard<std::mutex> lock(mutex_);
        return closedDuringWrite_;
    }
    int WritesInProgress() {
        std::lock_guard<std::mutex> lock(mutex_);
        return writesInProgress_;
    }

  private:
    class Device : public HidDevice {
      public:
        Device(FakeHidBackend& backend, std::string path)
            : backend_(backend), path_(std::move(path)) {}
        ~Device() override {
            std::lock_guard<std::mutex> lock(backend_.mutex_);
            if (inRead_) {
                ++backend_.closedDuringRead_;
            }
            if (inWrite_) {
                ++backend_.closedDuringWrite_;
            }
            --backend_.liveHandles_;
        }

        int Write(const std::uint8_t* report, std::size_t size) override {
            std::unique_lock<std::mutex> lock(backend_.mutex_);
            inWrite_ = true;
            ++backend_.writesInProgress_;
            backend_.changed_.notify_all();
            // A held write is let go by the test; one that never is fails, not hangs.
            if (!backend_.changed_.wait_for(lock, std::chrono::seconds(30),
                                            [&] { return !backend_.holdWrites_; })) {
                ADD_FAILURE() << "a held write was never released";
            }
            if (backend_.writeDelay_.count() > 0) {
                const auto until = std::chrono::steady_clock::now() + backend_.writeDelay_;
                backend_.changed_.wait_until(lock, until, [] { return false; });
            }
            --backend_.writesInProgress_;
            inWrite_ = false;
            backend_.changed_.notify_all();
            if (backend_.removed_[path_]) {
                return kHidGone;
            }
            if (backend_.writeError_ != 0) {
                lastError_ = backend_.writeError_;
                return kHidWriteFailed;
            }
            backend_.written_[path_].emplace_back(report, report + size);
            return static_cast<int>(size);
        }

        int LastError() const override {
            std::lock_guard<std::mutex> lock(backend_.mutex_);
            return lastError_;
        }

        int Read(std::uint8_t* buf, std::size_t size, int timeoutMs) override {
            std::unique_lock<std::mutex> lock(backend_.mutex_);
            inRead_ = true;
            ++backend_.readsInProgress_;
            backend_.changed_.notify_all();
            auto& queue = backend_.input_[path_];
            backend_.changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                       [&] { return !queue.empty() || backend_.removed_[path_]; });
            inRead_ = false;
            --backend_.readsInProgress_;
            if (backend_.removed_[path_]) {
                ++backend_.failedReads_;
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

      private:
        FakeHidBackend& backend_;
        std::string path_;
        // Guarded by backend_.mutex_.
        bool inRead_ = false;
        bool inWrite_ = false;
        int lastError_ = 0;
    };

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::deque<Report>> input_;
    std::map<std::string, std::vector<Report>> written_;
    std::map<std::string, bool> removed_;
    std::map<std::string, int> opens_;
    int liveHandles_ = 0;
    int failedReads_ = 0;
    int closedDuringRead_ = 0;
    int closedDuringWrite_ = 0;
    std::chrono::milliseconds writeDelay_{0};
    int writeError_ = 0;
    int writesInProgress_ = 0;
    int readsInProgress_ = 0;
    bool holdWrites_ = false;
    bool failOpen_ = false;
};

}  // namespace tarvik::test
