#include "link/hid_reader_link.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "link/port_error.h"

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
    // A read returns within kReadTimeoutMs and the wait does not cover a hand-over to the
    // UI thread, so this cannot wait on the caller.
    changed_.wait(lock, [this] { return !reading_; });
    readDevice_.reset();
    // A write may take as long as the device likes (seconds when it does not take output
    // reports): the write thread closes that handle itself once the write returns.
    if (writeDevice_ && inWrite_ == writeDevice_.get()) {
        retiredWriteDevice_ = std::move(writeDevice_);
    }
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
        writeErrorTold_ = false;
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

unsigned HidReaderLink::LinkGeneration() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return generation_;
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
            // Gone: wait for the next search instead of spinning, and tell the owner, as
            // a udev removal would (which may never come without a udev monitor).
            readFailed_ = true;
            if (owner_.onGone) {
                lock.unlock();
                owner_.onGone(generation);
                lock.lock();
            }
            continue;
        }
        if (n != static_cast<int>(kHidPayloadSize)) {
            continue;  // timeout, or a report of another size
        }
        block[kHidPayloadSize] = 0;
        lock.unlock();
        if (owner_.onReport) {
            owner_.onReport(block, generation);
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
        if (!writeBusy_ || inWrite_ != nullptr || !writeDevice_) {
            changed_.wait(lock);
            continue;
        }
        std::copy(outReport_.begin(), outReport_.end(), report);
        HidDevice* device = writeDevice_.get();
        inWrite_ = device;
        lock.unlock();
        const int n = device->Write(report, kHidReportSize);
        const int error = n < 0 ? device->LastError() : 0;
        lock.lock();
        inWrite_ = nullptr;
        changed_.notify_all();
        if (retiredWriteDevice_.get() == device) {
            // The link was closed meanwhile: this handle is ours to close, and the busy
            // flag and any failure belong to whatever link is open now.
            std::unique_ptr<HidDevice> closed = std::move(retiredWriteDevice_);
            lock.unlock();
            closed.reset();
            lock.lock();
            continue;
        }
        // Cleared under the same lock that WriteHidReport tests, so no completion is lost.
        writeBusy_ = false;
        // A device that is gone is the removal's business; one that refuses reports is
        // told once, not at every heartbeat.
        if (n == kHidWriteFailed && !writeErrorTold_ && owner_.onError) {
            writeErrorTold_ = true;
            const std::string text = WriteErrorText(error);
            lock.unlock();
            owner_.onError(text);
            lock.lock();
        }
    }
    --threadsRunning_;
    changed_.notify_all();
}

std::string HidReaderLink::WriteErrorText(int error) const {
    const std::string reason = error != 0 ? std::generic_category().message(error)
                                          : std::string("The device did not take the report.");
    return ComposePortError("WriteFile()", reason, PortNumberFromPath(devicePath_));
}

}  // namespace tarvik
