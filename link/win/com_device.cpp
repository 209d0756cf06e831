#include "link/win/serial_port_win.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "link/port_error.h"
#include "link/win/win_error.h"

namespace tarvik {
namespace {

// Only received bytes matter to the owner. Line-state events are left out: ports
// without modem lines (pseudo-terminals under Wine, some adapters) refuse to wait on them.
constexpr DWORD kEventMask = EV_RXCHAR;
constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
constexpr DWORD kLongTimeoutMs = 1000000;
// As much as one read hands over; at 9600 baud a read finds a few bytes waiting, a fast
// adapter or a pseudo-terminal under Wine many.
constexpr DWORD kReadChunk = 4096;
// Some ports cannot wait for line events properly: Wine's pseudo-terminals end every
// wait on their own after a few milliseconds, or wake it while it still runs. Once a
// port has done either, its input queue is looked at this often instead.
constexpr DWORD kPollMs = 20;
// How long a cancelled or finished operation may take to let go of its record.
constexpr DWORD kSettleMs = 1000;

HANDLE NewEvent() {
    return CreateEventA(nullptr, TRUE, FALSE, nullptr);  // manual reset, not signalled
}

class ScopedEvent {
  public:
    ScopedEvent() : m_handle(NewEvent()) {}
    ~ScopedEvent() {
        if (m_handle != nullptr) {
            CloseHandle(m_handle);
        }
    }
    ScopedEvent(const ScopedEvent&) = delete;
    ScopedEvent& operator=(const ScopedEvent&) = delete;
    HANDLE Get() const { return m_handle; }

  private:
    HANDLE m_handle;
};

}  // namespace

int TerminalPathProblem(const std::string& path) {
    const bool file =
        !IsDeviceName(path) && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    return file ? ENOTTY : 0;
}

struct SerialPort::LineState {
    DCB dcb{};
    bool timeoutsSaved = false;
    COMMTIMEOUTS timeouts{};
    bool maskSaved = false;
    DWORD mask = 0;
};

// Everything the monitor thread keeps between its waits. Every overlapped call is issued
// from that thread, so CancelIo there ends all of them.
class SerialPort::Monitor {
  public:
    Monitor(SerialPort& port, HANDLE handle) : m_p(port), m_handle(handle) {}

    void Run();
    // An operation never let go of its record; it must outlive the port's handle.
    bool Wedged() const { return m_wedged; }

  private:
    // A wait or read failed: a port that has gone away goes quiet (the heartbeat
    // notices), anything else is reported and ends the monitor.
    void FailRead(const char* callName, DWORD error);
    // A write failed: reported once; later writes on this open are dropped.
    void FailWrite(const char* callName, DWORD error);
    void PortGone();
    bool Stopping() const { return m_p.m_stopRequested.load() || m_failed; }
    BOOL Read(void* buf, DWORD size, DWORD* done, OVERLAPPED* ov);
    BOOL Write(const void* buf, DWORD size, DWORD* done, OVERLAPPED* ov);
    void ArmLineWait();
    // `signalled`: the line event woke the monitor; otherwise it is a timed look.
    void LookAtLine(bool signalled);
    void StartWrites();
    void WriteCompleted();
    // Reads and hands over everything waiting.
    void Drain();
    void Deliver(const std::uint8_t* data, std::size_t size);
    // Waits, bounded, for a started operation to finish. False when it did not.
    bool Settle(OVERLAPPED& ov, DWORD& transferred);
    void Finish();

    SerialPort& m_p;
    HANDLE m_handle;
    ScopedEvent m_lineEvent;
    ScopedEvent m_writeDone;
    ScopedEvent m_readDone;
    OVERLAPPED m_waitOv{};
    OVERLAPPED m_writeOv{};
    OVERLAPPED m_readOv{};
    DWORD m_events = 0;
    std::uint8_t m_readBuffer[kReadChunk]{};
    bool m_waitPending = false;
    bool m_pollLine = false;
    bool m_writePending = false;
    bool m_alive = true;
    bool m_wedged = false;
    bool m_writeFailed = false;
    bool m_failed = false;
    std::vector<std::uint8_t> m_out;  // taken from the queue; stays put while a write is pending
};

SerialPort::SerialPort(SerialOwner owner, PortCalls calls)
    : m_owner(std::move(owner)),
      m_calls(std::move(calls)),
      m_stopEvent(NewEvent()),
      m_writeEvent(NewEvent()) {}

SerialPort::~SerialPort() {
    Close();
    for (void* event : {m_stopEvent, m_writeEvent}) {
        if (event != nullptr) {
            CloseHandle(static_cast<HANDLE>(event));
        }
    }
}

bool SerialPort::Open(const std::string& path) {
    if (m_busy) {
        return false;
    }
    m_busy = true;
    StopMonitor();
    m_busy = false;
    if (m_port != nullptr) {
        RestoreAndClosePort();
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_writeQueue.clear();
        m_acceptWrites = false;
    }
    m_portNumber = PortNumberFromPath(path);
    m_path = path;
    m_openError = 0;
    if (!OpenPort(path)) {
        return false;
    }
    Configure();
    PurgeComm(static_cast<HANDLE>(m_port), kPurgeAll);
    std::lock_guard<std::mutex> guard(m_lock);
    m_acceptWrites = true;
    return true;
}

// Nothing is written to the path, and nothing about it changed, before it is known to
// be a communications device that is free.
bool SerialPort::OpenPort(const std::string& path) {
    if (path.empty()) {
        m_openError = ENOENT;
        return false;
    }
    // A file or folder by that name (a mistyped --port) is not opened at all.
    if (const int problem = TerminalPathProblem(path); problem != 0) {
        m_openError = problem;
        return false;
    }
    HANDLE h = CreateFileA(ComDeviceName(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A port another program holds refuses access to everyone else.
        m_openError = error == ERROR_ACCESS_DENIED ? EBUSY : ErrnoFromSystemError(error);
        return false;
    }
    // Only a communications device is taken: the null device, a printer or a file
    // reached through the device namespace is refused before anything is written to it.
    auto saved = std::make_unique<LineState>();
    saved->dcb.DCBlength = sizeof(DCB);
    if (GetFileType(h) != FILE_TYPE_CHAR || !GetCommState(h, &saved->dcb)) {
        CloseHandle(h);
        m_openError = ENOTTY;
        return false;
    }
    saved->timeoutsSaved = GetCommTimeouts(h, &saved->timeouts) != FALSE;
    saved->maskSaved = GetCommMask(h, &saved->mask) != FALSE;
    m_port = h;
    m_saved = std::move(saved);
    return true;
}

// A failed step is reported and the later steps are skipped; the port stays usable with
// whatever settings it had.
void SerialPort::Configure() {
    HANDLE h = static_cast<HANDLE>(m_port);
    // Reads return at once with what is waiting: the monitor reads only once it knows
    // something came.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutMultiplier = kLongTimeoutMs;
    timeouts.WriteTotalTimeoutConstant = kLongTimeoutMs;
    if (!SetCommTimeouts(h, &timeouts)) {
        ReportError(PortStep::Setup, "SetCommTimeouts()", GetLastError());
        return;
    }
    if (!SetCommMask(h, kEventMask)) {
        ReportError(PortStep::Setup, "SetCommMask()", GetLastError());
        return;
    }
    DCB dcb = m_saved->dcb;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    char mode[] = "baud=9600 parity=N data=8 stop=1";
    if (!BuildCommDCBA(mode, &dcb)) {
        ReportError(PortStep::Setup, "BuildCommDCB()", GetLastError());
        return;
    }
    // Raw bytes both ways: no flow control or character handling left over from
    // whoever used the port before.
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(h, &dcb)) {
        ReportError(PortStep::Setup, "SetCommState()", GetLastError());
    }
}

void SerialPort::RestoreAndClosePort() {
    HANDLE h = static_cast<HANDLE>(m_port);
    if (m_saved) {
        // The port may be gone already; then there is nothing to restore.
        SetCommState(h, &m_saved->dcb);
        if (m_saved->timeoutsSaved) {
            SetCommTimeouts(h, &m_saved->timeouts);
        }
        if (m_saved->maskSaved) {
            SetCommMask(h, m_saved->mask);
        }
    }
    CloseHandle(h);
    m_port = nullptr;
    m_saved.reset();
    if (m_monitorState && m_monitorState->Wedged()) {
        m_parked.push_back(std::move(m_monitorState));
    }
    m_monitorState.reset();
}

void SerialPort::ReportError(PortStep step, const char* callName, unsigned long error) {
    if (m_owner.onError) {
        m_owner.onError(
            PortFailure{step, callName, ErrnoFromSystemError(error), m_path, m_portNumber});
    }
}

void SerialPort::StartMonitor() {
    if (m_port == nullptr || m_monitor.joinable() || m_stopEvent == nullptr ||
        m_writeEvent == nullptr) {
        return;
    }
    m_stopRequested = false;
    ResetEvent(static_cast<HANDLE>(m_stopEvent));
    m_monitorState = std::make_unique<Monitor>(*this, static_cast<HANDLE>(m_port));
    m_monitorRunning = true;
    m_monitor = std::thread([this] {
        m_monitorState->Run();
        std::lock_guard<std::mutex> guard(m_lock);
        m_monitorRunning = false;
        m_monitorEnded.notify_all();
    });
}

void SerialPort::Write(const std::uint8_t* data, std::size_t size) {
    if (m_port == nullptr || data == nullptr || size == 0) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A port that takes nothing while requests keep coming: drop them rather than
        // hold them all. The heartbeat notices a link that no longer answers.
        if (!m_acceptWrites || size > kMaxPendingWrite - m_writeQueue.size()) {
            return;
        }
        m_writeQueue.insert(m_writeQueue.end(), data, data + size);
    }
    SetEvent(static_cast<HANDLE>(m_writeEvent));
}

void SerialPort::Close() {
    if (m_busy) {
        return;
    }
    m_busy = true;
    StopMonitor();
    m_busy = false;
    if (m_port != nullptr) {
        RestoreAndClosePort();
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_writeQueue.clear();
    m_acceptWrites = false;
}

// Keeps the owner's hand-overs flowing while it waits, so a monitor blocked handing over
// a byte can finish it and see the stop.
void SerialPort::StopMonitor() {
    if (!m_monitor.joinable()) {
        return;
    }
    m_stopRequested = true;
    SetEvent(static_cast<HANDLE>(m_stopEvent));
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
    ResetEvent(static_cast<HANDLE>(m_stopEvent));
    ResetEvent(static_cast<HANDLE>(m_writeEvent));
}

void SerialPort::StopAcceptingWrites() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_acceptWrites = false;
    m_writeQueue.clear();
}

void SerialPort::Monitor::Run() {
    if (m_lineEvent.Get() == nullptr || m_writeDone.Get() == nullptr ||
        m_readDone.Get() == nullptr) {
        FailRead("CreateEvent()", GetLastError());
    }
    while (!Stopping()) {
        if (m_alive && !m_waitPending && !m_pollLine) {
            ArmLineWait();
            // Bytes that came before the wait was armed do not raise it.
            if (m_waitPending) {
                Drain();
            }
        }
        if (!m_writePending && !Stopping()) {
            StartWrites();
        }
        if (Stopping()) {
            break;
        }
        HANDLE waits[4] = {static_cast<HANDLE>(m_p.m_stopEvent),
                           static_cast<HANDLE>(m_p.m_writeEvent), m_lineEvent.Get(),
                           m_writeDone.Get()};
        const DWORD timeout = m_pollLine && m_alive ? kPollMs : INFINITE;
        // Served in this order when several are signalled: stop, write request, line.
        const DWORD r = WaitForMultipleObjects(m_writePending ? 4 : 3, waits, FALSE, timeout);
        ++m_p.m_wakeups;
        if (r == WAIT_OBJECT_0 || m_p.m_stopRequested.load()) {
            break;
        }
        if (r == WAIT_OBJECT_0 + 1) {
            ResetEvent(waits[1]);  // the queue is taken once the port is free to send
        } else if (r == WAIT_OBJECT_0 + 2 || r == WAIT_TIMEOUT) {
            LookAtLine(r != WAIT_TIMEOUT);
        } else if (r == WAIT_OBJECT_0 + 3) {
            WriteCompleted();
        } else {
            FailRead("WaitForMultipleObjects()", GetLastError());
        }
    }
    Finish();
}

void SerialPort::Monitor::PortGone() {
    m_alive = false;
    m_out.clear();
    m_p.StopAcceptingWrites();
}

void SerialPort::Monitor::FailRead(const char* callName, DWORD error) {
    if (IsPortGoneError(error)) {
        PortGone();
        return;
    }
    if (!m_failed) {
        m_failed = true;
        m_p.ReportError(PortStep::Read, callName, error);
    }
}

void SerialPort::Monitor::FailWrite(const char* callName, DWORD error) {
    m_out.clear();
    if (IsPortGoneError(error)) {
        PortGone();
        return;
    }
    if (!m_writeFailed) {
        m_writeFailed = true;
        m_p.StopAcceptingWrites();
        m_p.ReportError(PortStep::Write, callName, error);
    }
}

BOOL SerialPort::Monitor::Read(void* buf, DWORD size, DWORD* done, OVERLAPPED* ov) {
    if (m_p.m_calls.read) {
        return m_p.m_calls.read(m_handle, buf, size, done, ov) ? TRUE : FALSE;
    }
    return ReadFile(m_handle, buf, size, done, ov);
}

BOOL SerialPort::Monitor::Write(const void* buf, DWORD size, DWORD* done, OVERLAPPED* ov) {
    if (m_p.m_calls.write) {
        return m_p.m_calls.write(m_handle, buf, size, done, ov) ? TRUE : FALSE;
    }
    return WriteFile(m_handle, buf, size, done, ov);
}

void SerialPort::Monitor::ArmLineWait() {
    ResetEvent(m_lineEvent.Get());
    m_waitOv = OVERLAPPED{};
    m_waitOv.hEvent = m_lineEvent.Get();
    m_events = 0;
    if (WaitCommEvent(m_handle, &m_events, &m_waitOv)) {
        SetEvent(m_lineEvent.Get());  // done at once: served like a completed wait
        m_waitPending = true;
        return;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
        m_waitPending = true;
    } else {
        FailRead("WaitCommEvent()", error);
    }
}

void SerialPort::Monitor::LookAtLine(bool signalled) {
    if (signalled) {
        ResetEvent(m_lineEvent.Get());
    }
    if (m_waitPending) {
        DWORD ignored = 0;
        if (GetOverlappedResult(m_handle, &m_waitOv, &ignored, FALSE)) {
            m_waitPending = false;
        } else {
            const DWORD error = GetLastError();
            if (error == ERROR_IO_INCOMPLETE) {
                m_pollLine = m_pollLine || signalled;  // woken while the wait still runs
            } else if (error == ERROR_OPERATION_ABORTED) {
                m_waitPending = false;  // ended by the port, not by a stop
                m_pollLine = true;
            } else {
                m_waitPending = false;
                FailRead("WaitCommEvent()", error);
                return;
            }
        }
    }
    // Whatever the event word says, received bytes are what matters; read them.
    Drain();
}

void SerialPort::Monitor::StartWrites() {
    if (m_out.empty()) {
        std::lock_guard<std::mutex> guard(m_p.m_lock);
        m_out.swap(m_p.m_writeQueue);
    }
    while (!m_out.empty() && !m_writePending && !Stopping()) {
        if (!m_alive || m_writeFailed) {
            m_out.clear();
            return;
        }
        ResetEvent(m_writeDone.Get());
        m_writeOv = OVERLAPPED{};
        m_writeOv.hEvent = m_writeDone.Get();
        DWORD written = 0;
        if (Write(m_out.data(), static_cast<DWORD>(m_out.size()), &written, &m_writeOv)) {
            if (written == 0) {
                FailWrite("WriteFile()", ERROR_COUNTER_TIMEOUT);
                return;
            }
            m_out.erase(m_out.begin(),
                        m_out.begin() + std::min<std::size_t>(written, m_out.size()));
            continue;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_IO_PENDING) {
            m_writePending = true;
        } else {
            FailWrite("WriteFile()", error);
        }
    }
}

void SerialPort::Monitor::WriteCompleted() {
    DWORD written = 0;
    if (!GetOverlappedResult(m_handle, &m_writeOv, &written, FALSE)) {
        const DWORD error = GetLastError();
        if (error == ERROR_IO_INCOMPLETE) {
            ResetEvent(m_writeDone.Get());  // woken while the write still runs
            return;
        }
        m_writePending = false;
        FailWrite("WriteFile()", error);
        return;
    }
    m_writePending = false;
    if (written == 0) {
        FailWrite("WriteFile()", ERROR_COUNTER_TIMEOUT);
        return;
    }
    m_out.erase(m_out.begin(), m_out.begin() + std::min<std::size_t>(written, m_out.size()));
}

void SerialPort::Monitor::Drain() {
    while (m_alive && !Stopping()) {
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(m_handle, &errors, &status)) {
            FailRead("ClearCommError()", GetLastError());
            return;
        }
        if (status.cbInQue == 0) {
            return;
        }
        ResetEvent(m_readDone.Get());
        m_readOv = OVERLAPPED{};
        m_readOv.hEvent = m_readDone.Get();
        DWORD got = 0;
        if (!Read(m_readBuffer, std::min<DWORD>(status.cbInQue, kReadChunk), &got, &m_readOv)) {
            const DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING) {
                FailRead("ReadFile()", error);
                return;
            }
            // Reads return at once with what is waiting (see the timeouts).
            if (!Settle(m_readOv, got)) {
                CancelIo(m_handle);
                if (!Settle(m_readOv, got)) {
                    m_wedged = true;
                    FailRead("ReadFile()", ERROR_TIMEOUT);
                    return;
                }
            }
        }
        if (got == 0) {
            return;
        }
        Deliver(m_readBuffer, got);
    }
}

void SerialPort::Monitor::Deliver(const std::uint8_t* data, std::size_t size) {
    if (!m_p.m_stopRequested.load() && m_p.m_owner.onBytes) {
        m_p.m_owner.onBytes(data, size);
    }
}

bool SerialPort::Monitor::Settle(OVERLAPPED& ov, DWORD& transferred) {
    const ULONGLONG deadline = GetTickCount64() + kSettleMs;
    for (;;) {
        if (GetOverlappedResult(m_handle, &ov, &transferred, FALSE) ||
            GetLastError() != ERROR_IO_INCOMPLETE) {
            return true;
        }
        if (GetTickCount64() >= deadline) {
            return false;
        }
        WaitForSingleObject(ov.hEvent, 5);
    }
}

// Nothing the system still works on may be left behind unnoticed: what was cancelled is
// waited for, within bounds; what never let go keeps its records (see Wedged).
void SerialPort::Monitor::Finish() {
    if (m_waitPending || m_writePending) {
        CancelIo(m_handle);
        DWORD ignored = 0;
        if (m_waitPending && !Settle(m_waitOv, ignored)) {
            m_wedged = true;
        }
        if (m_writePending && !Settle(m_writeOv, ignored)) {
            m_wedged = true;
        }
    }
    if (m_failed) {
        m_p.StopAcceptingWrites();  // nothing will send them
    }
}

}  // namespace tarvik
