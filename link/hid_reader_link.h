#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "link/hid_backend.h"
#include "link/hid_link.h"

namespace tarvik {

// The reader's USB HID link over a HidBackend, with a reader thread and a write thread.
// FindAndOpenReader, WriteHidReport, CloseHidLink and HidPathMatches are called on the
// UI thread. The interface is opened twice, once for the reader thread and once for the
// write thread, so neither handle is ever used by two threads at once. A handle is never
// closed while its thread is inside a call on it: closing waits for a read (at most
// kReadTimeoutMs), but leaves a write in flight to the write thread, which closes that
// handle when the write returns.
class HidReaderLink : public HidLink {
  public:
    // How long one read waits before the reader thread looks at the link state again.
    static constexpr int kReadTimeoutMs = 100;

    HidReaderLink(HidBackend& backend, HidOwner owner);
    ~HidReaderLink() override;
    HidReaderLink(const HidReaderLink&) = delete;
    HidReaderLink& operator=(const HidReaderLink&) = delete;

    // Starts the reader and write threads; later calls do nothing.
    void StartHidThreads();

    bool FindAndOpenReader() override;
    bool IsOpen() const override;
    unsigned LinkGeneration() const override;
    bool WriteHidReport(const std::uint8_t* report) override;
    void CloseHidLink() override;
    bool HidPathMatches(const std::string& path) const override;

    bool WriteBusy() const;
    std::string DevicePath() const;

  private:
    void ReadLoop();
    void WriteLoop();
    // Needs lock held; waits until the reader thread is out of its read, then closes the
    // handles (a handle in a write is closed by the write thread instead).
    void CloseHandlesLocked(std::unique_lock<std::mutex>& lock);
    std::string WriteErrorText(int error) const;
    void StopThreads();

    HidBackend& backend_;
    HidOwner owner_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool threadsStarted_ = false;
    bool stop_ = false;
    int threadsRunning_ = 0;
    bool open_ = false;
    std::unique_ptr<HidDevice> readDevice_;
    std::unique_ptr<HidDevice> writeDevice_;
    bool reading_ = false;     // reader thread is inside Read() on readDevice_
    bool readFailed_ = false;  // the device went away; wait for the next search
    bool writeBusy_ = false;   // a report for the open link is queued or being written
    bool writeErrorTold_ = false;
    HidDevice* inWrite_ = nullptr;  // the handle the write thread is inside Write() on
    // The write handle of a closed link whose write has not returned yet; the write
    // thread closes it.
    std::unique_ptr<HidDevice> retiredWriteDevice_;
    unsigned generation_ = 0;  // advances on every close, so stale reads are dropped
    std::array<std::uint8_t, kHidReportSize> outReport_{};
    std::string devicePath_;

    std::thread reader_;
    std::thread writer_;
};

}  // namespace tarvik
