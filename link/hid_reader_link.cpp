#include "link/hid_reader_link.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace tarvik {
namespace {

bool IsReader(const HidDeviceInfo& info) {
    return info.vendorId == kReaderVendorId && info.productId == kReaderProductId &&
           info.releaseNumber == kReaderRelease && info.interfaceNumber == kReaderInterface;
}

}  // namespace

HidReaderLink::HidReaderLink(HidBackend& backend, HidOwner owner)
    : backend_(backend), owner_(std::move(owner)) {}

HidReaderLink::~HidReaderLink() {
    StopThreads();
    std::unique_lock<std::mutex> lock(mutex_);
    CloseHandlesLocked(lock);
}

void HidReaderLink::StartHidThreads() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (threadsStarted_) {
        return;
    }
    threadsStarted_ = true;
    threadsRunning_ = 2;
    reader_ = std::thread(&HidReaderLink::ReadLoop, this);
    writer_ = std::thread(&HidReaderLink::WriteLoop, this);
}

// The reader thread may be handing a report to the UI thread, so the wait keeps the
// owner's hand-overs flowing, as the serial port's Close does.
void HidReaderLink::StopThreads() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!threadsStarted_) {
        return;
    }
    stop_ = true;
    changed_.notify_all();
    while (threadsRunning_ > 0) {
        if (owner_.dispatch) {
            lock.unlock();
            owner_.dispatch();
            lock.lock();
        }
        changed_.wait_for(lock, std::chrono::milliseconds(5),
                          [this] { return threadsRunning_ == 0; });
    }
    lock.unlock();
    reader_.join();
    writer_.join();
}

void HidReaderLink::CloseHandlesLocked(std::unique_lock<std::mutex>& lock) {
    open_ = false;
    ++generation_;
    changed_.notify_all();
    // A read returns within kReadTimeoutMs, and neither wait covers a hand-over to the
    // UI thread, so this cannot wait on the caller.
    changed_.wait(lock, [this] { return !reading_ && !writing_; });
    readDevice_.reset();
    writeDevice_.reset();
    readFailed_ = false;
    writeBusy_ = false;
}

bool HidReaderLink::FindAndOpenReader() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        CloseHandlesLocked(lock);
    }
    const std::vector<HidDeviceInfo> interfaces = backend_.Enumerate();
    std::unique_lock<std::mutex> lock(mutex_);
    for (const HidDeviceInfo& info : interfaces) {
        devicePath_ = info.path;
        if (!IsReader(info)) {
            continue;
        }
        lock.unlock();
        std::unique_ptr<HidDevice> reading = backend_.Open(info.path);
        std::unique_ptr<HidDevice> writing = backend_.OpenForWriting(info.path);
        lock.lock();
        // A failed open leaves the link open but mute; the handshake then runs out.
        readDevice_ = std::move(reading);
        writeDevice_ = std::move(writing);
        writeBusy_ = false;
        readFailed_ = false;
        open_ = true;
        changed_.notify_all();
        break;
    }
    return true;
}

bool HidReaderLink::IsOpen() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return open_;
}

bool HidReaderLink::WriteHidReport(const std::uint8_t* report) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (report == nullptr || !open_ || !writeDevice_ || writeBusy_ || !threadsStarted_) {
        return false;
    }
    std::copy(report, report + kHidReportSize, outReport_.begin());
    outReport_[0] = 0;  // the reader uses no numbered reports
    writeBusy_ = true;
    changed_.notify_all();
    return true;
}

void HidReaderLink::CloseHidLink() {
    std::unique_lock<std::mutex> lock(mutex_);
    CloseHandlesLocked(lock);
}

bool HidReaderLink::HidPathMatches(const std::string& path) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return !devicePath_.empty() && strcasecmp(path.c_str(), devicePath_.c_str()) == 0 &&
           path.size() == devicePath_.size();
}

bool HidReaderLink::WriteBusy() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return writeBusy_;
}

std::string HidReaderLink::DevicePath() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return devicePath_;
}

void HidReaderLink::ReadLoop() {
    std::uint8_t block[kHidReportSize];
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        if (!open_ || !readDevice_ || readFailed_) {
            changed_.wait(lock);
            continue;
        }
        HidDevice* device = readDevice_.get();
        const unsigned generation = generation_;
        reading_ = true;
        lock.unlock();
        // Room for one byte more than a report: a backend cuts a longer report to the
        // buffer, and it must still be seen as too long.
        const int n = device->Read(block, kHidReportSize, kReadTimeoutMs);
        lock.lock();
        reading_ = false;
        changed_.notify_all();
        if (generation != generation_ || !open_ || stop_) {
            continue;  // the link was closed or searched again meanwhile
        }
        if (n < 0) {
            readFailed_ = true;  // gone: wait for the next search instead of spinning
            continue;
        }
        if (n != static_cast<int>(kHidPayloadSize)) {
            continue;  // timeout, or a report of another size
        }
        block[kHidPayloadSize] = 0;
        lock.unlock();
        if (owner_.onReport) {
            owner_.onReport(block);
        }
        lock.lock();
    }
    --threadsRunning_;
    changed_.notify_all();
}

void HidReaderLink::WriteLoop() {
    std::uint8_t report[kHidReportSize];
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        if (!writeBusy_ || writing_ || !writeDevice_) {
            changed_.wait(lock);
            continue;
        }
        std::copy(outReport_.begin(), outReport_.end(), report);
        HidDevice* device = writeDevice_.get();
        writing_ = true;
        lock.unlock();
        device->Write(report, kHidReportSize);
        lock.lock();
        // Cleared under the same lock that WriteHidReport tests, so no completion is lost.
        writing_ = false;
        writeBusy_ = false;
        changed_.notify_all();
    }
    --threadsRunning_;
    changed_.notify_all();
}

}  // namespace tarvik
