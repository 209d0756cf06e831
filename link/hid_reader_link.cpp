#include "link/hid_reader_link.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

#include "link/port_error.h"

namespace tarvik {

namespace {

// What a write gets from usbhid while the reader is being pulled out and before the
// kernel has let go of the device: transaction, CRC and turn-around failures of the
// USB wire, an URB unlinked or timed out, a generic I/O error. A device that stays
// attached may fail so too, so these wait for the removal a while before they count.
// A stall (EPIPE) is the reader refusing the report and counts at once; a device that
// is gone for sure (ENODEV, ENXIO, ESHUTDOWN) is the removal's business (kHidGone).
bool MayBeUnplugging(int error) {
    switch (error) {
        case EPROTO:
        case EILSEQ:
        case ETIME:
        case ETIMEDOUT:
        case ECONNRESET:
        case ENOENT:
        case EIO:
            return true;
        default:
            return false;
    }
}

}  // namespace

HidReaderLink::HidReaderLink(HidBackend& backend, HidOwner owner)
    : m_backend(backend), m_owner(std::move(owner)) {}

HidReaderLink::~HidReaderLink() {
    StopThreads();
    std::lock_guard<std::mutex> guard(m_mutex);
    CloseHandlesLocked();
    m_retiredReadDevice.reset();
    m_retiredWriteDevice.reset();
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
    if (m_owner.onSearchListed) {
        ++m_threadsRunning;
        m_lister = std::thread(&HidReaderLink::ListLoop, this);
    }
}

// The reader thread may be handing a report to the UI thread, so the wait keeps the
// owner's hand-overs flowing, as the serial port's Close does. The reader thread ends
// within one read timeout; the write thread when its write returns, which the kernel
// makes happen within 5 s for a report the device does not take.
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
    if (m_lister.joinable()) {
        m_lister.join();
    }
}

void HidReaderLink::CloseHandlesLocked() {
    m_open = false;
    ++m_generation;
    m_changed.notify_all();
    // A read lasts up to kReadTimeoutMs and a write as long as the device likes (seconds
    // when it does not take output reports): the thread inside one closes that handle
    // itself once the call returns, so the caller never waits for the device.
    if (m_readDevice && m_inRead == m_readDevice.get()) {
        m_retiredReadDevice = std::move(m_readDevice);
    }
    m_readDevice.reset();
    if (m_writeDevice && m_inWrite == m_writeDevice.get()) {
        m_retiredWriteDevice = std::move(m_writeDevice);
    }
    m_writeDevice.reset();
    m_readFailed = false;
    m_writeBusy = false;
}

void HidReaderLink::CloseIfRetired(std::unique_lock<std::mutex>& lock,
                                   std::unique_ptr<HidDevice>& retired, HidDevice* device) {
    if (retired.get() != device) {
        return;
    }
    std::unique_ptr<HidDevice> closed = std::move(retired);
    lock.unlock();
    closed.reset();
    lock.lock();
}

bool HidReaderLink::FindAndOpenReader() {
    std::unique_lock<std::mutex> lock(m_mutex);
    CloseHandlesLocked();
    m_openError = 0;
    if (m_lister.joinable()) {
        ++m_searchAsked;
        m_searchPending = true;
        m_changed.notify_all();
        return false;
    }
    lock.unlock();
    // Taken before the list: whatever is found was there after this point.
    const std::uint64_t sequence = m_backend.EventSequence();
    const std::vector<HidDeviceInfo> interfaces = m_backend.Enumerate();
    lock.lock();
    OpenFromListLocked(lock, interfaces, sequence);
    return true;
}

bool HidReaderLink::FinishSearch() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_searchPending || m_searchListed != m_searchAsked) {
        return false;
    }
    m_searchPending = false;
    const std::vector<HidDeviceInfo> interfaces = std::move(m_listed);
    m_listed.clear();
    OpenFromListLocked(lock, interfaces, m_listedSequence);
    return true;
}

// One listing at a time; a search asked for while one is being made is listed afresh
// after it, so what FinishSearch opens was present after the search was asked for.
void HidReaderLink::ListLoop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || m_searchListed != m_searchAsked; });
        if (m_stop) {
            break;
        }
        const unsigned asked = m_searchAsked;
        lock.unlock();
        const std::uint64_t sequence = m_backend.EventSequence();
        std::vector<HidDeviceInfo> interfaces = m_backend.Enumerate();
        lock.lock();
        if (asked != m_searchAsked) {
            continue;
        }
        m_listed = std::move(interfaces);
        m_listedSequence = sequence;
        m_searchListed = asked;
        if (m_searchPending) {
            lock.unlock();
            m_owner.onSearchListed();
            lock.lock();
        }
    }
    --m_threadsRunning;
    m_changed.notify_all();
}

void HidReaderLink::OpenFromListLocked(std::unique_lock<std::mutex>& lock,
                                       const std::vector<HidDeviceInfo>& interfaces,
                                       std::uint64_t sequence) {
    for (const HidDeviceInfo& info : interfaces) {
        m_devicePath = info.path;
        if (!IsReader(info)) {
            continue;
        }
        lock.unlock();
        std::unique_ptr<HidDevice> reading = m_backend.Open(info.path);
        std::unique_ptr<HidDevice> writing = m_backend.OpenForWriting(info.path);
        const int problem = reading && writing ? 0 : m_backend.OpenProblem(info.path);
        if (problem == EACCES || problem == EPERM) {
            // The owner says why; a link open but mute would only time out.
            reading.reset();
            writing.reset();
            lock.lock();
            m_openError = problem;
            break;
        }
        lock.lock();
        // Any other failed open leaves the link open but mute; the handshake then runs out.
        m_openSequence = sequence;
        m_readDevice = std::move(reading);
        m_writeDevice = std::move(writing);
        m_writeBusy = false;
        m_writeErrorTold = false;
        m_readFailed = false;
        m_open = true;
        m_changed.notify_all();
        break;
    }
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
    std::lock_guard<std::mutex> guard(m_mutex);
    CloseHandlesLocked();
    m_searchPending = false;  // a list still being made opens nothing
}

bool HidReaderLink::HidPathMatches(const std::string& path) const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return !m_devicePath.empty() && strcasecmp(path.c_str(), m_devicePath.c_str()) == 0 &&
           path.size() == m_devicePath.size();
}

int HidReaderLink::OpenError() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_openError;
}

std::uint64_t HidReaderLink::OpenedAtSequence() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_openSequence;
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
        m_inRead = device;
        lock.unlock();
        // Room for one byte more than a report: a backend cuts a longer report to the
        // buffer, and it must still be seen as too long.
        const int n = device->Read(block, kHidReportSize, kReadTimeoutMs);
        lock.lock();
        m_inRead = nullptr;
        CloseIfRetired(lock, m_retiredReadDevice, device);
        if (generation != m_generation || !m_open || m_stop) {
            continue;  // the link was closed or searched again meanwhile
        }
        if (n < 0) {
            // Gone: wait for the next search instead of spinning, and tell the owner, as
            // a udev removal would (which may never come without a udev monitor).
            m_readFailed = true;
            m_changed.notify_all();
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
        if (m_retiredWriteDevice.get() == device) {
            // The link was closed meanwhile: this handle is ours to close, and the busy
            // flag and any failure belong to whatever link is open now.
            CloseIfRetired(lock, m_retiredWriteDevice, device);
            continue;
        }
        const unsigned generation = m_generation;
        // A device that is gone is the removal's business; one that refuses reports is
        // told once, not at every heartbeat.
        const bool tell = n == kHidWriteFailed && !m_writeErrorTold && m_owner.onError;
        if (tell) {
            m_writeErrorTold = true;
        }
        if (tell && MayBeUnplugging(error) && LinkEndsWithin(lock, generation)) {
            continue;  // the reader was being pulled out: its removal says so
        }
        // Cleared under the same lock that WriteHidReport tests, so no completion is lost.
        if (generation == m_generation) {
            m_writeBusy = false;
        }
        if (tell) {
            const std::string text = WriteErrorText(error);
            lock.unlock();
            m_owner.onError(generation, text);
            lock.lock();
        }
    }
    --m_threadsRunning;
    m_changed.notify_all();
}

bool HidReaderLink::LinkEndsWithin(std::unique_lock<std::mutex>& lock, unsigned generation) {
    return m_changed.wait_for(lock, std::chrono::milliseconds(kUnplugGraceMs),
                              [&] { return m_stop || m_generation != generation || m_readFailed; });
}

std::string HidReaderLink::WriteErrorText(int error) const {
    const std::string reason = error != 0 ? std::generic_category().message(error)
                                          : std::string("The device did not take the report.");
    return ComposePortError("WriteFile()", reason, PortNumberFromPath(m_devicePath));
}

}  // namespace tarvik
