#include "link/serial_port.h"

#include <cerrno>
#include <chrono>
#include <utility>

#include "link/port_error.h"

namespace tarvik {
namespace {

// As much as one read hands over; at 9600 baud a read finds a few bytes waiting, a fast
// adapter or a pseudo-terminal many.
constexpr std::size_t kReadChunk = 4096;

}  // namespace

SerialPort::SerialPort(SerialOwner owner, std::unique_ptr<SerialDevice> device)
    : m_owner(std::move(owner)), m_device(std::move(device)) {}

SerialPort::~SerialPort() {
    Close();
}

bool SerialPort::Shut() {
    if (m_waiting) {
        return false;
    }
    m_waiting = true;
    StopMonitor();
    m_waiting = false;
    if (m_open) {
        m_device->Close();
        m_open = false;
    }
    m_monitorFailed = false;
    DropQueued();
    return true;
}

bool SerialPort::Open(const std::string& path) {
    if (!Shut()) {
        return false;
    }
    m_portNumber = PortNumberFromPath(path);
    m_path = path;
    m_openError = path.empty() ? ENOENT : TerminalPathProblem(path);
    if (m_openError == 0) {
        m_openError = m_device->Open(path);
    }
    if (m_openError != 0) {
        return false;
    }
    m_open = true;
    // A failed step is reported; the port stays usable with whatever settings it had.
    if (const DeviceError e = m_device->Configure()) {
        ReportError(PortStep::Setup, e);
    }
    m_device->Purge();
    return true;
}

void SerialPort::Close() {
    Shut();
}

void SerialPort::ReportError(PortStep step, const DeviceError& error) {
    if (m_owner.onError) {
        m_owner.onError(
            PortFailure{step, error.call, error.error, m_path, m_portNumber, error.systemError});
    }
}

void SerialPort::StartMonitor() {
    if (!m_open || m_monitor.joinable() || !m_device->CanWake()) {
        return;
    }
    m_stopRequested = false;
    m_monitorRunning = true;
    m_monitor = std::thread(&SerialPort::MonitorLoop, this);
}

void SerialPort::Write(const std::uint8_t* data, std::size_t size) {
    if (!m_open || data == nullptr || size == 0 || m_monitorFailed.load()) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A port that takes nothing while requests keep coming: drop them rather than
        // hold them all. The heartbeat notices a link that no longer answers.
        if (size > kMaxPendingWrite - m_writeQueue.size()) {
            return;
        }
        m_writeQueue.insert(m_writeQueue.end(), data, data + size);
    }
    m_device->SignalWrite();
}

void SerialPort::DropQueued() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_writeQueue.clear();
}

// Keeps the owner's hand-overs flowing while it waits, so a monitor blocked handing over
// a byte can finish it and see the stop.
void SerialPort::StopMonitor() {
    if (!m_monitor.joinable()) {
        return;
    }
    m_stopRequested = true;
    m_device->SignalStop();
    std::unique_lock<std::mutex> lock(m_lock);
    while (m_monitorRunning.load()) {
        lock.unlock();
        if (m_owner.dispatch) {
            m_owner.dispatch();
        }
        lock.lock();
        m_monitorEnded.wait_for(lock, std::chrono::milliseconds(5),
                                [this] { return !m_monitorRunning.load(); });
    }
    lock.unlock();
    m_monitor.join();
    m_device->ClearSignals();
}

// What the monitor thread alone keeps while the port is open.
struct SerialPort::MonitorState {
    std::vector<std::uint8_t> out;  // bytes taken from the queue, not yet sent
    std::size_t sent = 0;
    bool portAlive = true;
    bool writeFailed = false;
    bool failed = false;  // nothing more will be received on this open
};

void SerialPort::MonitorLoop() {
    MonitorState state;
    if (const DeviceError e = m_device->BeginMonitor()) {
        ReportError(PortStep::Read, e);
        state.failed = true;
    }
    while (!state.failed) {
        const DeviceWait w = m_device->Wait(!state.out.empty());
        ++m_wakeups;
        if (w.wake == DeviceWake::Stop || m_stopRequested.load()) {
            break;
        }
        HandleWake(w, state);
        if (m_stopRequested.load()) {
            break;
        }
    }
    EndMonitor(state.failed);
}

void SerialPort::HandleWake(const DeviceWait& w, MonitorState& state) {
    switch (w.wake) {
        case DeviceWake::WriteRequest:
        case DeviceWake::Writable:
            Send(state);
            break;
        case DeviceWake::Readable:
            switch (DrainInput()) {
                case ReadOutcome::Failed:
                    state.failed = true;
                    break;
                case ReadOutcome::Vanished:
                    state.portAlive = false;
                    break;
                case ReadOutcome::Stopped:
                case ReadOutcome::More:
                    break;
            }
            break;
        case DeviceWake::Gone:
            state.portAlive = false;
            break;
        case DeviceWake::Failed:
            // Waiting itself has failed: nothing more will be received on this open.
            ReportError(PortStep::Read, w.error);
            state.failed = true;
            break;
        case DeviceWake::Stop:
        case DeviceWake::Nothing:
            break;
    }
}

void SerialPort::Send(MonitorState& state) {
    if (state.portAlive && !state.writeFailed) {
        bool gone = false;
        if (SendPending(state.out, state.sent, gone)) {
            return;
        }
        state.writeFailed = !gone;
        state.portAlive = !gone;
    }
    // Reported once if it failed; the heartbeat notices the loss.
    state.out.clear();
    state.sent = 0;
    DropQueued();
}

void SerialPort::EndMonitor(bool failed) {
    // Whatever the system still works on must let go of what was being sent before it
    // is freed.
    m_device->EndMonitor();
    std::lock_guard<std::mutex> guard(m_lock);
    if (failed) {
        m_monitorFailed = true;
        m_writeQueue.clear();
    }
    m_monitorRunning = false;
    m_monitorEnded.notify_all();
}

bool SerialPort::SendPending(std::vector<std::uint8_t>& out, std::size_t& sent, bool& gone) {
    for (;;) {
        if (out.empty()) {
            std::lock_guard<std::mutex> guard(m_lock);
            out.swap(m_writeQueue);
            sent = 0;
            if (out.empty()) {
                return true;
            }
        }
        while (sent < out.size()) {
            const DeviceIo r = m_device->Write(out.data() + sent, out.size() - sent);
            if (r.gone) {
                gone = true;
                return false;
            }
            if (r.error) {
                // Reported once; later writes on this open are dropped silently.
                ReportError(PortStep::Write, r.error);
                return false;
            }
            if (r.count == 0) {
                return true;  // the rest goes when the port has room
            }
            sent += r.count;
        }
        out.clear();
        sent = 0;
    }
}

// Hands over everything waiting, a read at a time, until the port has no more or a stop
// was asked for.
SerialPort::ReadOutcome SerialPort::DrainInput() {
    std::uint8_t buf[kReadChunk];
    for (;;) {
        const DeviceIo r = m_device->Read(buf, sizeof buf);
        if (r.gone) {
            return ReadOutcome::Vanished;
        }
        if (r.error) {
            ReportError(PortStep::Read, r.error);
            return ReadOutcome::Failed;
        }
        if (r.count == 0) {
            return ReadOutcome::More;
        }
        if (m_stopRequested.load()) {
            return ReadOutcome::Stopped;
        }
        if (m_owner.onBytes) {
            m_owner.onBytes(buf, r.count);
        }
        if (m_stopRequested.load()) {
            return ReadOutcome::Stopped;
        }
    }
}

}  // namespace tarvik
