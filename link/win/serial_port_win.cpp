#include "link/win/serial_port_win.h"

#include <windows.h>

#include <algorithm>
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
constexpr DWORD kReadChunk = 256;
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
    ScopedEvent() : handle_(NewEvent()) {}
    ~ScopedEvent() {
        if (handle_ != nullptr) {
            CloseHandle(handle_);
        }
    }
    ScopedEvent(const ScopedEvent&) = delete;
    ScopedEvent& operator=(const ScopedEvent&) = delete;
    HANDLE Get() const { return handle_; }

  private:
    HANDLE handle_;
};

}  // namespace

std::string ComDeviceName(const std::string& path) {
    if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("\\\\?\\", 0) == 0) {
        return path;
    }
    return "\\\\.\\" + path;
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
    Monitor(SerialPort& port, HANDLE handle) : p_(port), handle_(handle) {}

    void Run();
    // An operation never let go of its record; it must outlive the port's handle.
    bool Wedged() const { return wedged_; }

  private:
    // A call failed: a port that has gone away goes quiet (the heartbeat notices),
    // anything else ends the monitor and is reported once.
    void Fail(const char* callName, DWORD error);
    bool Stopping() const { return p_.stopRequested_.load() || failedCall_ != nullptr; }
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

    SerialPort& p_;
    HANDLE handle_;
    ScopedEvent lineEvent_;
    ScopedEvent writeDone_;
    ScopedEvent readDone_;
    OVERLAPPED waitOv_{};
    OVERLAPPED writeOv_{};
    OVERLAPPED readOv_{};
    DWORD events_ = 0;
    std::uint8_t readBuffer_[kReadChunk]{};
    bool waitPending_ = false;
    bool pollLine_ = false;
    bool writePending_ = false;
    bool alive_ = true;
    bool wedged_ = false;
    std::vector<std::uint8_t> out_;  // taken from the queue; stays put while a write is pending
    const char* failedCall_ = nullptr;
    DWORD failure_ = 0;
};

SerialPort::SerialPort(SerialOwner owner)
    : owner_(std::move(owner)), stopEvent_(NewEvent()), writeEvent_(NewEvent()) {}

SerialPort::~SerialPort() {
    Close();
    for (void* event : {stopEvent_, writeEvent_}) {
        if (event != nullptr) {
            CloseHandle(static_cast<HANDLE>(event));
        }
    }
}

bool SerialPort::Open(const std::string& path) {
    if (busy_) {
        return false;
    }
    busy_ = true;
    StopMonitor();
    busy_ = false;
    if (port_ != nullptr) {
        RestoreAndClosePort();
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        writeQueue_.clear();
        acceptWrites_ = false;
    }
    portNumber_ = PortNumberFromPath(path);
    if (path.empty()) {
        return false;
    }
    HANDLE h = CreateFileA(ComDeviceName(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    // Only a communications device is taken: the null device or a file opened by a
    // mistyped name is refused before anything is written to it.
    auto saved = std::make_unique<LineState>();
    saved->dcb.DCBlength = sizeof(DCB);
    if (GetFileType(h) != FILE_TYPE_CHAR || !GetCommState(h, &saved->dcb)) {
        CloseHandle(h);
        return false;
    }
    saved->timeoutsSaved = GetCommTimeouts(h, &saved->timeouts) != FALSE;
    saved->maskSaved = GetCommMask(h, &saved->mask) != FALSE;
    port_ = h;
    saved_ = std::move(saved);
    Configure();
    PurgeComm(h, kPurgeAll);
    std::lock_guard<std::mutex> guard(lock_);
    acceptWrites_ = true;
    return true;
}

// A failed step is reported and the later steps are skipped; the port stays usable with
// whatever settings it had.
void SerialPort::Configure() {
    HANDLE h = static_cast<HANDLE>(port_);
    // Reads return at once with what is waiting: the monitor reads only once it knows
    // something came.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutMultiplier = kLongTimeoutMs;
    timeouts.WriteTotalTimeoutConstant = kLongTimeoutMs;
    if (!SetCommTimeouts(h, &timeouts)) {
        ReportError("SetCommTimeouts()", GetLastError());
        return;
    }
    if (!SetCommMask(h, kEventMask)) {
        ReportError("SetCommMask()", GetLastError());
        return;
    }
    DCB dcb = saved_->dcb;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    char mode[] = "baud=9600 parity=N data=8 stop=1";
    if (!BuildCommDCBA(mode, &dcb)) {
        ReportError("BuildCommDCB()", GetLastError());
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
        ReportError("SetCommState()", GetLastError());
    }
}

void SerialPort::RestoreAndClosePort() {
    HANDLE h = static_cast<HANDLE>(port_);
    if (saved_) {
        // The port may be gone already; then there is nothing to restore.
        SetCommState(h, &saved_->dcb);
        if (saved_->timeoutsSaved) {
            SetCommTimeouts(h, &saved_->timeouts);
        }
        if (saved_->maskSaved) {
            SetCommMask(h, saved_->mask);
        }
    }
    CloseHandle(h);
    port_ = nullptr;
    saved_.reset();
    if (monitorState_ && monitorState_->Wedged()) {
        parked_.push_back(std::move(monitorState_));
    }
    monitorState_.reset();
}

void SerialPort::ReportError(const char* callName, unsigned long error) {
    if (owner_.onError) {
        owner_.onError(ComposePortError(callName, SystemErrorText(error), portNumber_));
    }
}

void SerialPort::StartMonitor() {
    if (port_ == nullptr || monitor_.joinable() || stopEvent_ == nullptr ||
        writeEvent_ == nullptr) {
        return;
    }
    stopRequested_ = false;
    ResetEvent(static_cast<HANDLE>(stopEvent_));
    monitorState_ = std::make_unique<Monitor>(*this, static_cast<HANDLE>(port_));
    monitorRunning_ = true;
    monitor_ = std::thread([this] {
        monitorState_->Run();
        std::lock_guard<std::mutex> guard(lock_);
        monitorRunning_ = false;
        monitorEnded_.notify_all();
    });
}

void SerialPort::Write(const std::uint8_t* data, std::size_t size) {
    if (port_ == nullptr || data == nullptr || size == 0) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!acceptWrites_ || writeQueue_.size() + size > kMaxQueuedBytes) {
            return;
        }
        writeQueue_.insert(writeQueue_.end(), data, data + size);
    }
    SetEvent(static_cast<HANDLE>(writeEvent_));
}

void SerialPort::Close() {
    if (busy_) {
        return;
    }
    busy_ = true;
    StopMonitor();
    busy_ = false;
    if (port_ != nullptr) {
        RestoreAndClosePort();
    }
    std::lock_guard<std::mutex> guard(lock_);
    writeQueue_.clear();
    acceptWrites_ = false;
}

// Keeps the owner's hand-overs flowing while it waits, so a monitor blocked handing over
// a byte can finish it and see the stop.
void SerialPort::StopMonitor() {
    if (!monitor_.joinable()) {
        return;
    }
    stopRequested_ = true;
    SetEvent(static_cast<HANDLE>(stopEvent_));
    std::unique_lock<std::mutex> lock(lock_);
    while (monitorRunning_.load()) {
        lock.unlock();
        if (owner_.dispatch) {
            owner_.dispatch();
        }
        lock.lock();
        monitorEnded_.wait_for(lock, std::chrono::milliseconds(5),
                               [this] { return !monitorRunning_.load(); });
    }
    lock.unlock();
    monitor_.join();
    ResetEvent(static_cast<HANDLE>(stopEvent_));
    ResetEvent(static_cast<HANDLE>(writeEvent_));
}

void SerialPort::StopAcceptingWrites() {
    std::lock_guard<std::mutex> guard(lock_);
    acceptWrites_ = false;
    writeQueue_.clear();
}

void SerialPort::Monitor::Run() {
    if (lineEvent_.Get() == nullptr || writeDone_.Get() == nullptr || readDone_.Get() == nullptr) {
        Fail("CreateEvent()", GetLastError());
    }
    while (!Stopping()) {
        if (alive_ && !waitPending_ && !pollLine_) {
            ArmLineWait();
            // Bytes that came before the wait was armed do not raise it.
            if (waitPending_) {
                Drain();
            }
        }
        if (!writePending_ && !Stopping()) {
            StartWrites();
        }
        if (Stopping()) {
            break;
        }
        HANDLE waits[4] = {static_cast<HANDLE>(p_.stopEvent_), static_cast<HANDLE>(p_.writeEvent_),
                           lineEvent_.Get(), writeDone_.Get()};
        const DWORD timeout = pollLine_ && alive_ ? kPollMs : INFINITE;
        // Served in this order when several are signalled: stop, write request, line.
        const DWORD r = WaitForMultipleObjects(writePending_ ? 4 : 3, waits, FALSE, timeout);
        ++p_.wakeups_;
        if (r == WAIT_OBJECT_0 || p_.stopRequested_.load()) {
            break;
        }
        if (r == WAIT_OBJECT_0 + 1) {
            ResetEvent(waits[1]);  // the queue is taken once the port is free to send
        } else if (r == WAIT_OBJECT_0 + 2 || r == WAIT_TIMEOUT) {
            LookAtLine(r != WAIT_TIMEOUT);
        } else if (r == WAIT_OBJECT_0 + 3) {
            WriteCompleted();
        } else {
            Fail("WaitForMultipleObjects()", GetLastError());
        }
    }
    Finish();
}

void SerialPort::Monitor::Fail(const char* callName, DWORD error) {
    if (IsPortGoneError(error)) {
        alive_ = false;
        out_.clear();
        p_.StopAcceptingWrites();
        return;
    }
    if (failedCall_ == nullptr) {
        failedCall_ = callName;
        failure_ = error;
    }
}

void SerialPort::Monitor::ArmLineWait() {
    ResetEvent(lineEvent_.Get());
    waitOv_ = OVERLAPPED{};
    waitOv_.hEvent = lineEvent_.Get();
    events_ = 0;
    if (WaitCommEvent(handle_, &events_, &waitOv_)) {
        SetEvent(lineEvent_.Get());  // done at once: served like a completed wait
        waitPending_ = true;
        return;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
        waitPending_ = true;
    } else {
        Fail("WaitCommEvent()", error);
    }
}

void SerialPort::Monitor::LookAtLine(bool signalled) {
    if (signalled) {
        ResetEvent(lineEvent_.Get());
    }
    if (waitPending_) {
        DWORD ignored = 0;
        if (GetOverlappedResult(handle_, &waitOv_, &ignored, FALSE)) {
            waitPending_ = false;
        } else {
            const DWORD error = GetLastError();
            if (error == ERROR_IO_INCOMPLETE) {
                pollLine_ = pollLine_ || signalled;  // woken while the wait still runs
            } else if (error == ERROR_OPERATION_ABORTED) {
                waitPending_ = false;  // ended by the port, not by a stop
                pollLine_ = true;
            } else {
                waitPending_ = false;
                Fail("WaitCommEvent()", error);
                return;
            }
        }
    }
    // Whatever the event word says, received bytes are what matters; read them.
    Drain();
}

void SerialPort::Monitor::StartWrites() {
    if (out_.empty()) {
        std::lock_guard<std::mutex> guard(p_.lock_);
        out_.swap(p_.writeQueue_);
    }
    while (!out_.empty() && !writePending_ && !Stopping()) {
        if (!alive_) {
            out_.clear();
            return;
        }
        ResetEvent(writeDone_.Get());
        writeOv_ = OVERLAPPED{};
        writeOv_.hEvent = writeDone_.Get();
        DWORD written = 0;
        if (WriteFile(handle_, out_.data(), static_cast<DWORD>(out_.size()), &written, &writeOv_)) {
            if (written == 0) {
                Fail("WriteFile()", ERROR_COUNTER_TIMEOUT);
                return;
            }
            out_.erase(out_.begin(), out_.begin() + std::min<std::size_t>(written, out_.size()));
            continue;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_IO_PENDING) {
            writePending_ = true;
        } else {
            Fail("WriteFile()", error);
        }
    }
}

void SerialPort::Monitor::WriteCompleted() {
    DWORD written = 0;
    if (!GetOverlappedResult(handle_, &writeOv_, &written, FALSE)) {
        const DWORD error = GetLastError();
        if (error == ERROR_IO_INCOMPLETE) {
            ResetEvent(writeDone_.Get());  // woken while the write still runs
            return;
        }
        writePending_ = false;
        Fail("GetOverlappedResults() in WriteFile()", error);
        out_.clear();
        return;
    }
    writePending_ = false;
    if (written == 0) {
        Fail("WriteFile()", ERROR_COUNTER_TIMEOUT);
        return;
    }
    out_.erase(out_.begin(), out_.begin() + std::min<std::size_t>(written, out_.size()));
}

void SerialPort::Monitor::Drain() {
    while (alive_ && !Stopping()) {
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(handle_, &errors, &status)) {
            Fail("ClearCommError()", GetLastError());
            return;
        }
        if (status.cbInQue == 0) {
            return;
        }
        ResetEvent(readDone_.Get());
        readOv_ = OVERLAPPED{};
        readOv_.hEvent = readDone_.Get();
        DWORD got = 0;
        if (!ReadFile(handle_, readBuffer_, std::min<DWORD>(status.cbInQue, kReadChunk), &got,
                      &readOv_)) {
            const DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING) {
                Fail("ReadFile()", error);
                return;
            }
            // Reads return at once with what is waiting (see the timeouts).
            if (!Settle(readOv_, got)) {
                CancelIo(handle_);
                if (!Settle(readOv_, got)) {
                    wedged_ = true;
                    Fail("GetOverlappedResults() in ReadFile()", ERROR_TIMEOUT);
                    return;
                }
            }
        }
        if (got == 0) {
            return;
        }
        Deliver(readBuffer_, got);
    }
}

void SerialPort::Monitor::Deliver(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size && !p_.stopRequested_.load(); ++i) {
        if (p_.owner_.onByte) {
            p_.owner_.onByte(data[i]);
        }
    }
}

bool SerialPort::Monitor::Settle(OVERLAPPED& ov, DWORD& transferred) {
    const ULONGLONG deadline = GetTickCount64() + kSettleMs;
    for (;;) {
        if (GetOverlappedResult(handle_, &ov, &transferred, FALSE) ||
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
    if (waitPending_ || writePending_) {
        CancelIo(handle_);
        DWORD ignored = 0;
        if (waitPending_ && !Settle(waitOv_, ignored)) {
            wedged_ = true;
        }
        if (writePending_ && !Settle(writeOv_, ignored)) {
            wedged_ = true;
        }
    }
    if (failedCall_ != nullptr) {
        p_.StopAcceptingWrites();
        p_.ReportError(failedCall_, failure_);
    }
}

}  // namespace tarvik
