#include "link/hid_reader_link.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "link/port_error.h"

namespace tarvik {

HidReaderLink::HidReaderLink(HidBackend& backend, HidOwner owner)
    : m_backend(backend), m_owner(std::move(owner)) {}

HidReaderLink::~HidReaderLink() {
    StopThreads();
    std::unique_lock<std::mutex> lock(m_mutex);
    CloseHandlesLocked(lock);
}

void HidReaderLink::StartHidThreads() {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_threadsStarted) {
        return;
    }
    m_threadsStarted = true;
    m_threadsRunning = 2;
    m_reader = std::thread(&HidReaderLink::ReadLoop, this);
    m_writer = std::thread(&HidReaderLink::WriteLoop, this);
}

// The reader thread may be handing a report to the UI thread, so the wait keeps the
// owner's hand-overs flowing, as the serial port's Close does.
void HidReaderLink::StopThreads() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_threadsStarted) {
        return;
    }
    m_stop = true;
    m_changed.notify_all();
    while (m_threadsRunning > 0) {
        if (m_owner.dispatch) {
            lock.unlock();
            m_owner.dispatch();
            lock.lock();
        }
        m_changed.wait_for(lock, std::chrono::milliseconds(5),
                           [this] { return m_threadsRunning == 0; });
    }
    lock.unlock();
    m_reader.join();
    m_writer.join();
}

void HidReaderLink::CloseHandlesLocked(std::unique_lock<std::mutex>& lock) {
    m_open = false;
    ++m_generation;
    m_changed.notify_all();
    // A read returns within kReadTimeoutMs and the wait does not cover a hand-over to the
    // UI thread, so this cannot wait on the caller.
    m_changed.wait(lock, [this] { return !m_reading; });
    m_readDevice.reset();
    // A write may take as long as the device likes (seconds when it does not take output
    // reports): the write thread closes that handle itself once the write returns.
    if (m_writeDevice && m_inWrite == m_writeDevice.get()) {
        m_retiredWriteDevice = std::move(m_writeDevice);
    }
    m_writeDevice.reset();
    m_readFailed = false;
    m_writeBusy = false;
}

bool HidReaderLink::FindAndOpenReader() {
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        CloseHandlesLocked(lock);
    }
    const std::vector<HidDeviceInfo> interfaces = m_backend.Enumerate();
    std::unique_lock<std::mutex> lock(m_mutex);
    for (const HidDeviceInfo& info : interfaces) {
        m_devicePath = info.path;
        if (!IsReader(info)) {
            continue;
        }
        lock.unlock();
        std::unique_ptr<HidDevice> reading = m_backend.Open(info.path);
        std::unique_ptr<HidDevice> writing = m_backend.OpenForWriting(info.path);
        lock.lock();
        // A failed open leaves the link open but mute; the handshake then runs out.
        m_readDevice = std::move(reading);
        m_writeDevice = std::move(writing);
        m_writeBusy = false;
        m_writeErrorTold = false;
        m_readFailed = false;
        m_open = true;
        m_changed.notify_all();
        break;
    }
    return true;
}

bool HidReaderLink::IsOpen() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_open;
}

unsigned HidReaderLink::LinkGeneration() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_generation;
}

bool HidReaderLink::WriteHidReport(const std::uint8_t* report) {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (report == nullptr || !m_open || !m_writeDevice || m_writeBusy || !m_threadsStarted) {
        return false;
    }
    std::copy(report, report + kHidReportSize, m_outReport.begin());
    m_outReport[0] = 0;  // the reader uses no numbered reports
    m_writeBusy = true;
    m_changed.notify_all();
    return true;
}

void HidReaderLink::CloseHidLink() {
    std::unique_lock<std::mutex> lock(m_mutex);
    CloseHandlesLocked(lock);
}

bool HidReaderLink::HidPathMatches(const std::string& path) const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return !m_devicePath.empty() && strcasecmp(path.c_str(), m_devicePath.c_str()) == 0 &&
           path.size() == m_devicePath.size();
}

bool HidReaderLink::WriteBusy() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_writeBusy;
}

std::string HidReaderLink::DevicePath() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_devicePath;
}

void HidReaderLink::ReadLoop() {
    std::uint8_t block[kHidReportSize];
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        if (!m_open || !m_readDevice || m_readFailed) {
            m_changed.wait(lock);
            continue;
        }
        HidDevice* device = m_readDevice.get();
        const unsigned generation = m_generation;
        m_reading = true;
        lock.unlock();
        // Room for one byte more than a report: a backend cuts a longer report to the
        // buffer, and it must still be seen as too long.
        const int n = device->Read(block, kHidReportSize, kReadTimeoutMs);
        lock.lock();
        m_reading = false;
        m_changed.notify_all();
        if (generation != m_generation || !m_open || m_stop) {
            continue;  // the link was closed or searched again meanwhile
        }
        if (n < 0) {
            // Gone: wait for the next search instead of spinning, and tell the owner, as
            // a udev removal would (which may never come without a udev monitor).
            m_readFailed = true;
            if (m_owner.onGone) {
                lock.unlock();
                m_owner.onGone(generation);
                lock.lock();
            }
            continue;
        }
        if (n != static_cast<int>(kHidPayloadSize)) {
            continue;  // timeout, or a report of another size
        }
        block[kHidPayloadSize] = 0;
        lock.unlock();
        if (m_owner.onReport) {
            m_owner.onReport(block, generation);
        }
        lock.lock();
    }
    --m_threadsRunning;
    m_changed.notify_all();
}

void HidReaderLink::WriteLoop() {
    std::uint8_t report[kHidReportSize];
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        if (!m_writeBusy || m_inWrite != nullptr || !m_writeDevice) {
            m_changed.wait(lock);
            continue;
        }
        std::copy(m_outReport.begin(), m_outReport.end(), report);
        HidDevice* device = m_writeDevice.get();
        m_inWrite = device;
        lock.unlock();
        const int n = device->Write(report, kHidReportSize);
        const int error = n < 0 ? device->LastError() : 0;
        lock.lock();
        m_inWrite = nullptr;
        m_changed.notify_all();
        if (m_retiredWriteDevice.get() == device) {
            // The link was closed meanwhile: this handle is ours to close, and the busy
            // flag and any failure belong to whatever link is open now.
            std::unique_ptr<HidDevice> closed = std::move(m_retiredWriteDevice);
            lock.unlock();
            closed.reset();
            lock.lock();
            continue;
        }
        // Cleared under the same lock that WriteHidReport tests, so no completion is lost.
        m_writeBusy = false;
        // A device that is gone is the removal's business; one that refuses reports is
        // told once, not at every heartbeat.
        if (n == kHidWriteFailed && !m_writeErrorTold && m_owner.onError) {
            m_writeErrorTold = true;
            const std::string text = WriteErrorText(error);
            lock.unlock();
            m_owner.onError(text);
            lock.lock();
        }
    }
    --m_threadsRunning;
    m_changed.notify_all();
}

std::string HidReaderLink::WriteErrorText(int error) const {
    const std::string reason = error != 0 ? std::generic_category().message(error)
                                          : std::string("The device did not take the report.");
    return ComposePortError("WriteFile()", reason, PortNumberFromPath(m_devicePath));
}

}  // namespace tarvik
