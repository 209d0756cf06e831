#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/hid_backend.h"
#include "link/hid_link.h"
#include "link/reader_identity.h"

namespace tarvik {

// The reader's USB HID link over a HidBackend, with a reader thread and a write thread.
// FindAndOpenReader, FinishSearch, WriteHidReport, CloseHidLink and HidPathMatches are
// called on the UI thread. With an owner that takes onSearchListed, the interfaces are
// listed on a lister thread: a listing can take tens of milliseconds. The interface is opened
// twice, once for the reader thread and once for the write thread, so neither handle is ever used
// by two threads at once. A handle is never closed while its thread is inside a call on it, and the
// UI thread never waits for such a call: closing hands a handle in a read or a write to its thread,
// which closes it when the call returns.
class HidReaderLink : public HidLink {
  public:
    // How long one read waits before the reader thread looks at the link state again.
    static constexpr int kReadTimeoutMs = 100;
    // How long a write that failed as writes do while the device is being unplugged waits
    // for the removal before it is told as an error.
    static constexpr int kUnplugGraceMs = 500;

    HidReaderLink(HidBackend& backend, HidOwner owner);
    ~HidReaderLink() override;
    HidReaderLink(const HidReaderLink&) = delete;
    HidReaderLink& operator=(const HidReaderLink&) = delete;

    // Starts the reader and write threads (and the lister thread when the owner takes
    // onSearchListed); later calls do nothing.
    void StartHidThreads();

    bool FindAndOpenReader() override;
    bool FinishSearch() override;
    bool IsOpen() const override;
    unsigned LinkGeneration() const override;
    bool WriteHidReport(const std::uint8_t* report) override;
    void CloseHidLink() override;
    bool HidPathMatches(const std::string& path) const override;
    int OpenError() const override;
    std::uint64_t OpenedAtSequence() const override;

    bool WriteBusy() const;
    std::string DevicePath() const;

  private:
    void ReadLoop();
    void WriteLoop();
    void ListLoop();
    // Needs the lock held: opens the first reader of the list, as one search does.
    void OpenFromListLocked(std::unique_lock<std::mutex>& lock,
                            const std::vector<HidDeviceInfo>& interfaces, std::uint64_t sequence);
    // Needs the lock held; closes the handles, or hands one in a read or a write to the
    // thread inside that call.
    void CloseHandlesLocked();
    // After a read or write on `device` returned: closes it when the link let go of it
    // meanwhile. Needs the lock held; releases it while closing.
    void CloseIfRetired(std::unique_lock<std::mutex>& lock, std::unique_ptr<HidDevice>& retired,
                        HidDevice* device);
    // Needs the lock held: waits up to kUnplugGraceMs for the link of `generation` to end.
    // True when it ended (the device went away, or the link was closed).
    bool LinkEndsWithin(std::unique_lock<std::mutex>& lock, unsigned generation);
    std::string WriteErrorText(int error) const;
    void StopThreads();

    HidBackend& m_backend;
    HidOwner m_owner;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_threadsStarted = false;
    bool m_stop = false;
    int m_threadsRunning = 0;
    bool m_open = false;
    std::unique_ptr<HidDevice> m_readDevice;
    std::unique_ptr<HidDevice> m_writeDevice;
    HidDevice* m_inRead = nullptr;  // the handle the reader thread is inside Read() on
    bool m_readFailed = false;      // the device went away; wait for the next search
    bool m_writeBusy = false;       // a report for the open link is queued or being written
    bool m_writeErrorTold = false;
    HidDevice* m_inWrite = nullptr;  // the handle the write thread is inside Write() on
    // Handles of a closed link whose read or write has not returned yet; the thread in
    // that call closes it.
    std::unique_ptr<HidDevice> m_retiredReadDevice;
    std::unique_ptr<HidDevice> m_retiredWriteDevice;
    int m_openError = 0;
    std::uint64_t m_openSequence = 0;
    unsigned m_generation = 0;  // advances on every close, so stale reads are dropped
    std::array<std::uint8_t, kHidReportSize> m_outReport{};
    std::string m_devicePath;
    // Searches asked for and listed: the newest search is listed when the two are equal.
    unsigned m_searchAsked = 0;
    unsigned m_searchListed = 0;
    bool m_searchPending = false;  // asked, not yet finished nor given up by a close
    std::vector<HidDeviceInfo> m_listed;
    std::uint64_t m_listedSequence = 0;

    std::thread m_reader;
    std::thread m_writer;
    std::thread m_lister;
};

}  // namespace tarvik
