#include "link/win/com_device.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "link/win/device_name.h"
#include "link/win/win_error.h"

namespace tarvik {
namespace {

// Only received bytes matter to the owner. Line-state events are left out: ports
// without modem lines (pseudo-terminals under Wine, some adapters) refuse to wait on them.
constexpr DWORD kEventMask = EV_RXCHAR;
constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
constexpr DWORD kLongTimeoutMs = 1000000;
// As much as one read takes from the port.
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

DeviceError Failure(const char* call, DWORD error) {
    return DeviceError{call, ErrnoFromSystemError(error), error};
}

}  // namespace

int TerminalPathProblem(const std::string& path) {
    const bool file =
        !IsDeviceName(path) && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    return file ? ENOTTY : 0;
}

struct ComDevice::LineState {
    DCB dcb{};
    bool timeoutsSaved = false;
    COMMTIMEOUTS timeouts{};
    bool maskSaved = false;
    DWORD mask = 0;
};

// Every overlapped call is issued from the monitor thread, so CancelIo there ends all
// of them. The bytes of a write are the records' own, so the system never reads what
// the port's owner has let go.
struct ComDevice::Records {
    ScopedEvent lineEvent;
    ScopedEvent writeDone;
    ScopedEvent readDone;
    OVERLAPPED waitOv{};
    OVERLAPPED writeOv{};
    OVERLAPPED readOv{};
    DWORD events = 0;
    std::uint8_t readBuffer[kReadChunk]{};
    std::vector<std::uint8_t> writeBuffer;
    bool waitPending = false;
    bool pollLine = false;
    bool writePending = false;
    // A started write has ended; Write hands over how.
    bool writeEnded = false;
    DeviceIo writeOutcome;
    bool alive = true;
    // An operation never let go of its record; it must outlive the port's handle.
    bool wedged = false;
};

ComDevice::ComDevice(PortCalls calls)
    : m_calls(std::move(calls)), m_stopEvent(NewEvent()), m_writeEvent(NewEvent()) {}

ComDevice::~ComDevice() {
    Close();
    for (void* event : {m_stopEvent, m_writeEvent}) {
        if (event != nullptr) {
            CloseHandle(static_cast<HANDLE>(event));
        }
    }
}

int ComDevice::Open(const std::string& path) {
    HANDLE h = CreateFileA(ComDeviceName(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A port another program holds refuses access to everyone else.
        return error == ERROR_ACCESS_DENIED ? EBUSY : ErrnoFromSystemError(error);
    }
    // Only a communications device is taken: the null device, a printer or a file
    // reached through the device namespace is refused before anything is written to it.
    auto saved = std::make_unique<LineState>();
    saved->dcb.DCBlength = sizeof(DCB);
    if (GetFileType(h) != FILE_TYPE_CHAR || !GetCommState(h, &saved->dcb)) {
        CloseHandle(h);
        return ENOTTY;
    }
    saved->timeoutsSaved = GetCommTimeouts(h, &saved->timeouts) != FALSE;
    saved->maskSaved = GetCommMask(h, &saved->mask) != FALSE;
    m_port = h;
    m_saved = std::move(saved);
    return 0;
}

DeviceError ComDevice::Configure() {
    HANDLE h = static_cast<HANDLE>(m_port);
    // Reads return at once with what is waiting: the monitor reads only once it knows
    // something came.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutMultiplier = kLongTimeoutMs;
    timeouts.WriteTotalTimeoutConstant = kLongTimeoutMs;
    if (!SetCommTimeouts(h, &timeouts)) {
        return Failure("SetCommTimeouts()", GetLastError());
    }
    if (!SetCommMask(h, kEventMask)) {
        return Failure("SetCommMask()", GetLastError());
    }
    DCB dcb = m_saved->dcb;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    char mode[] = "baud=9600 parity=N data=8 stop=1";
    if (!BuildCommDCBA(mode, &dcb)) {
        return Failure("BuildCommDCB()", GetLastError());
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
        return Failure("SetCommState()", GetLastError());
    }
    return {};
}

void ComDevice::Purge() {
    PurgeComm(static_cast<HANDLE>(m_port), kPurgeAll);
}

void ComDevice::Close() {
    if (m_port == nullptr) {
        return;
    }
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
    if (m_rec && m_rec->wedged) {
        m_parked.push_back(std::move(m_rec));
    }
    m_rec.reset();
}

void ComDevice::SignalStop() {
    SetEvent(static_cast<HANDLE>(m_stopEvent));
}

void ComDevice::SignalWrite() {
    SetEvent(static_cast<HANDLE>(m_writeEvent));
}

void ComDevice::ClearSignals() {
    ResetEvent(static_cast<HANDLE>(m_stopEvent));
    ResetEvent(static_cast<HANDLE>(m_writeEvent));
}

DeviceError ComDevice::BeginMonitor() {
    if (m_rec && m_rec->wedged) {
        m_parked.push_back(std::move(m_rec));
    }
    m_rec = std::make_unique<Records>();
    if (m_rec->lineEvent.Get() == nullptr || m_rec->writeDone.Get() == nullptr ||
        m_rec->readDone.Get() == nullptr) {
        return Failure("CreateEvent()", GetLastError());
    }
    return {};
}

DeviceWait ComDevice::WaitFailed(const char* callName, unsigned long error) {
    if (IsPortGoneError(error)) {
        m_rec->alive = false;
        return {DeviceWake::Gone, {}};
    }
    return {DeviceWake::Failed, Failure(callName, error)};
}

DeviceIo ComDevice::IoFailed(const char* callName, unsigned long error) {
    DeviceIo r;
    if (IsPortGoneError(error)) {
        m_rec->alive = false;
        r.gone = true;
    } else {
        r.error = Failure(callName, error);
    }
    return r;
}

DeviceWait ComDevice::Wait(bool) {
    Records& r = *m_rec;
    if (r.alive && !r.waitPending && !r.pollLine) {
        DeviceWait failure;
        ArmLineWait(failure);
        if (failure.wake != DeviceWake::Nothing) {
            return failure;
        }
        // Bytes that came before the wait was armed do not raise it.
        if (r.waitPending) {
            return {DeviceWake::Readable, {}};
        }
    }
    HANDLE waits[4] = {static_cast<HANDLE>(m_stopEvent), static_cast<HANDLE>(m_writeEvent),
                       r.lineEvent.Get(), r.writeDone.Get()};
    const DWORD timeout = r.pollLine && r.alive ? kPollMs : INFINITE;
    // Served in this order when several are signalled: stop, write request, line.
    const DWORD w = WaitForMultipleObjects(r.writePending ? 4 : 3, waits, FALSE, timeout);
    if (w == WAIT_OBJECT_0) {
        return {DeviceWake::Stop, {}};
    }
    if (w == WAIT_OBJECT_0 + 1) {
        ResetEvent(waits[1]);
        return {DeviceWake::WriteRequest, {}};
    }
    if (w == WAIT_OBJECT_0 + 2 || w == WAIT_TIMEOUT) {
        return LookAtLine(w != WAIT_TIMEOUT);
    }
    if (w == WAIT_OBJECT_0 + 3) {
        return WriteCompleted();
    }
    return WaitFailed("WaitForMultipleObjects()", GetLastError());
}

void ComDevice::ArmLineWait(DeviceWait& failure) {
    Records& r = *m_rec;
    ResetEvent(r.lineEvent.Get());
    r.waitOv = OVERLAPPED{};
    r.waitOv.hEvent = r.lineEvent.Get();
    r.events = 0;
    if (WaitCommEvent(static_cast<HANDLE>(m_port), &r.events, &r.waitOv)) {
        SetEvent(r.lineEvent.Get());  // done at once: served like a completed wait
        r.waitPending = true;
        return;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
        r.waitPending = true;
    } else {
        failure = WaitFailed("WaitCommEvent()", error);
    }
}

// `signalled`: the line event woke the monitor; otherwise it is a timed look.
DeviceWait ComDevice::LookAtLine(bool signalled) {
    Records& r = *m_rec;
    if (signalled) {
        ResetEvent(r.lineEvent.Get());
    }
    if (r.waitPending) {
        DWORD ignored = 0;
        if (GetOverlappedResult(static_cast<HANDLE>(m_port), &r.waitOv, &ignored, FALSE)) {
            r.waitPending = false;
        } else {
            const DWORD error = GetLastError();
            if (error == ERROR_IO_INCOMPLETE) {
                r.pollLine = r.pollLine || signalled;  // woken while the wait still runs
            } else if (error == ERROR_OPERATION_ABORTED) {
                r.waitPending = false;  // ended by the port, not by a stop
                r.pollLine = true;
            } else {
                r.waitPending = false;
                return WaitFailed("WaitCommEvent()", error);
            }
        }
    }
    // Whatever the event word says, received bytes are what matters; read them.
    return {DeviceWake::Readable, {}};
}

DeviceWait ComDevice::WriteCompleted() {
    Records& r = *m_rec;
    DWORD written = 0;
    if (!GetOverlappedResult(static_cast<HANDLE>(m_port), &r.writeOv, &written, FALSE)) {
        const DWORD error = GetLastError();
        if (error == ERROR_IO_INCOMPLETE) {
            ResetEvent(r.writeDone.Get());  // woken while the write still runs
            return {};
        }
        r.writeOutcome = IoFailed("WriteFile()", error);
    } else if (written == 0) {
        r.writeOutcome = IoFailed("WriteFile()", ERROR_COUNTER_TIMEOUT);
    } else {
        r.writeOutcome = DeviceIo{};
        r.writeOutcome.count = std::min<std::size_t>(written, r.writeBuffer.size());
    }
    r.writePending = false;
    r.writeEnded = true;
    return {DeviceWake::Writable, {}};
}

DeviceIo ComDevice::Write(const std::uint8_t* data, std::size_t size) {
    Records& r = *m_rec;
    if (r.writeEnded) {
        r.writeEnded = false;
        return r.writeOutcome;
    }
    if (r.writePending || !r.alive) {
        return {};
    }
    r.writeBuffer.assign(data, data + size);
    ResetEvent(r.writeDone.Get());
    r.writeOv = OVERLAPPED{};
    r.writeOv.hEvent = r.writeDone.Get();
    DWORD written = 0;
    const BOOL done = m_calls.write ? (m_calls.write(m_port, r.writeBuffer.data(),
                                                     static_cast<DWORD>(size), &written, &r.writeOv)
                                           ? TRUE
                                           : FALSE)
                                    : WriteFile(static_cast<HANDLE>(m_port), r.writeBuffer.data(),
                                                static_cast<DWORD>(size), &written, &r.writeOv);
    if (done) {
        if (written == 0) {
            return IoFailed("WriteFile()", ERROR_COUNTER_TIMEOUT);
        }
        DeviceIo io;
        io.count = std::min<std::size_t>(written, size);
        return io;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
        r.writePending = true;
        return {};
    }
    return IoFailed("WriteFile()", error);
}

DeviceIo ComDevice::Read(std::uint8_t* buf, std::size_t size) {
    Records& r = *m_rec;
    if (!r.alive) {
        return {};
    }
    HANDLE h = static_cast<HANDLE>(m_port);
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(h, &errors, &status)) {
        return IoFailed("ClearCommError()", GetLastError());
    }
    if (status.cbInQue == 0) {
        return {};
    }
    ResetEvent(r.readDone.Get());
    r.readOv = OVERLAPPED{};
    r.readOv.hEvent = r.readDone.Get();
    const DWORD want = static_cast<DWORD>(
        std::min<std::size_t>(std::min<std::size_t>(status.cbInQue, kReadChunk), size));
    DWORD got = 0;
    const BOOL done =
        m_calls.read ? (m_calls.read(m_port, r.readBuffer, want, &got, &r.readOv) ? TRUE : FALSE)
                     : ReadFile(h, r.readBuffer, want, &got, &r.readOv);
    if (!done) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING) {
            return IoFailed("ReadFile()", error);
        }
        // Reads return at once with what is waiting (see the timeouts).
        if (!Settle(&r.readOv, got)) {
            CancelIo(h);
            if (!Settle(&r.readOv, got)) {
                r.wedged = true;
                return IoFailed("ReadFile()", ERROR_TIMEOUT);
            }
        }
    }
    DeviceIo io;
    io.count = std::min<std::size_t>(got, want);
    std::memcpy(buf, r.readBuffer, io.count);
    return io;
}

bool ComDevice::Settle(void* overlapped, unsigned long& transferred) {
    OVERLAPPED& ov = *static_cast<OVERLAPPED*>(overlapped);
    DWORD done = 0;
    const ULONGLONG deadline = GetTickCount64() + kSettleMs;
    for (;;) {
        if (GetOverlappedResult(static_cast<HANDLE>(m_port), &ov, &done, FALSE) ||
            GetLastError() != ERROR_IO_INCOMPLETE) {
            transferred = done;
            return true;
        }
        if (GetTickCount64() >= deadline) {
            return false;
        }
        WaitForSingleObject(ov.hEvent, 5);
    }
}

// Nothing the system still works on may be left behind unnoticed: what was cancelled is
// waited for, within bounds; what never let go keeps its records (see Records::wedged).
void ComDevice::EndMonitor() {
    if (!m_rec) {
        return;
    }
    Records& r = *m_rec;
    if (r.waitPending || r.writePending) {
        CancelIo(static_cast<HANDLE>(m_port));
        unsigned long ignored = 0;
        if (r.waitPending && !Settle(&r.waitOv, ignored)) {
            r.wedged = true;
        }
        if (r.writePending && !Settle(&r.writeOv, ignored)) {
            r.wedged = true;
        }
    }
    r.writeEnded = false;
}

}  // namespace tarvik
