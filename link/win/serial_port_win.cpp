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
    Monitor(SerialPort& port, HANDLE handle) : p_(port), handle_(handle) {}

    void Run();
    // An operation never let go of its record; it must outlive the port's handle.
    bool Wedged() const { return wedged_; }

  private:
    // A wait or read failed: a port that has gone away goes quiet (the heartbeat
    // notices), anything else is reported and ends the monitor.
    void FailRead(const char* callName, DWORD error);
    // A write failed: reported once; later writes on this open are dropped.
    void FailWrite(const char* callName, DWORD error);
    void PortGone();
    bool Stopping() const { return p_.stopRequested_.load() || failed_; }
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
    bool writeFailed_ = false;
    bool failed_ = false;
    std::vector<std::uint8_t> out_;  // taken from the queue; stays put while a write is pending
};

SerialPort::SerialPort(SerialOwner owner, PortCalls calls)
    : owner_(std::move(owner)),
      calls_(std::move(calls)),
      stopEvent_(NewEvent()),
      writeEvent_(NewEvent()) {}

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
    path_ = path;
    openError_ = 0;
    if (!OpenPort(path)) {
        return false;
    }
    Configure();
    PurgeComm(static_cast<HANDLE>(port_), kPurgeAll);
    std::lock_guard<std::mutex> guard(lock_);
    acceptWrites_ = true;
    return true;
}

// Nothing is written to the path, and nothing about it changed, before it is known to
// be a communications device that is free.
bool SerialPort::OpenPort(const std::string& path) {
    if (path.empty()) {
        openError_ = ENOENT;
        return false;
    }
    // A file or folder by that name (a mistyped --port) is not opened at all.
    if (const int problem = TerminalPathProblem(path); problem != 0) {
        openError_ = problem;
        return false;
    }
    HANDLE h = CreateFileA(ComDeviceName(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A port another program holds refuses access to everyone else.
        openError_ = error == ERROR_ACCESS_DENIED ? EBUSY : ErrnoFromSystemError(error);
        return false;
    }
    // Only a communications device is taken: the null device, a printer or a file
    // reached through the device namespace is refused before anything is written to it.
    auto saved = std::make_unique<LineState>();
    saved->dcb.DCBlength = sizeof(DCB);
    if (GetFileType(h) != FILE_TYPE_CHAR || !GetCommState(h, &saved->dcb)) {
        CloseHandle(h);
        openError_ = ENOTTY;
        return false;
    }
    saved->timeoutsSaved = GetCommTimeouts(h, &saved->timeouts) != FALSE;
    saved->maskSaved = GetCommMask(h, &saved->mask) != FALSE;
    port_ = h;
    saved_ = std::move(saved);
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
        ReportError(PortStep::Setup, "SetCommTimeouts()", GetLastError());
        return;
    }
    if (!SetCommMask(h, kEventMask)) {
        ReportError(PortStep::Setup, "SetCommMask()", GetLastError());
        return;
    }
    DCB dcb = saved_->dcb;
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

void SerialPort::ReportError(PortStep step, const char* callName, unsigned long error) {
    if (owner_.onError) {
        owner_.onError(
            PortFailure{step, callName, ErrnoFromSystemError(error), path_, portNumber_});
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
        // A port that takes nothing while requests keep coming: drop them rather than
        // hold them all. The heartbeat notices a link that no longer answers.
        if (!acceptWrites_ || size > kMaxPendingWrite - writeQueue_.size()) {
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
        FailRead("CreateEvent()", GetLastError());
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
            FailRead("WaitForMultipleObjects()", GetLastError());
        }
    }
    Finish();
}

void SerialPort::Monitor::PortGone() {
    alive_ = false;
    out_.clear();
    p_.StopAcceptingWrites();
}

void SerialPort::Monitor::FailRead(const char* callName, DWORD error) {
    if (IsPortGoneError(error)) {
        PortGone();
        return;
    }
    if (!failed_) {
        failed_ = true;
        p_.ReportError(PortStep::Read, callName, error);
    }
}

void SerialPort::Monitor::FailWrite(const char* callName, DWORD error) {
    out_.clear();
    if (IsPortGoneError(error)) {
        PortGone();
        return;
    }
    if (!writeFailed_) {
        writeFailed_ = true;
        p_.StopAcceptingWrites();
        p_.ReportError(PortStep::Write, callName, error);
    }
}

BOOL SerialPort::Monitor::Read(void* buf, DWORD size, DWORD* done, OVERLAPPED* ov) {
    if (p_.calls_.read) {
        return p_.calls_.read(handle_, buf, size, done, ov) ? TRUE : FALSE;
    }
    return ReadFile(handle_, buf, size, done, ov);
}

BOOL SerialPort::Monitor::Write(const void* buf, DWORD size, DWORD* done, OVERLAPPED* ov) {
    if (p_.calls_.write) {
        return p_.calls_.write(handle_, buf, size, done, ov) ? TRUE : FALSE;
    }
    return WriteFile(handle_, buf, size, done, ov);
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
        FailRead("WaitCommEvent()", error);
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
                FailRead("WaitCommEvent()", error);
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
        if (!alive_ || writeFailed_) {
            out_.clear();
            return;
        }
        ResetEvent(writeDone_.Get());
        writeOv_ = OVERLAPPED{};
        writeOv_.hEvent = writeDone_.Get();
        DWORD written = 0;
        if (Write(out_.data(), static_cast<DWORD>(out_.size()), &written, &writeOv_)) {
            if (written == 0) {
                FailWrite("WriteFile()", ERROR_COUNTER_TIMEOUT);
                return;
            }
            out_.erase(out_.begin(), out_.begin() + std::min<std::size_t>(written, out_.size()));
            continue;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_IO_PENDING) {
            writePending_ = true;
        } else {
            FailWrite("WriteFile()", error);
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
        FailWrite("WriteFile()", error);
        return;
    }
    writePending_ = false;
    if (written == 0) {
        FailWrite("WriteFile()", ERROR_COUNTER_TIMEOUT);
        return;
    }
    out_.erase(out_.begin(), out_.begin() + std::min<std::size_t>(written, out_.size()));
}

void SerialPort::Monitor::Drain() {
    while (alive_ && !Stopping()) {
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(handle_, &errors, &status)) {
            FailRead("ClearCommError()", GetLastError());
            return;
        }
        if (status.cbInQue == 0) {
            return;
        }
        ResetEvent(readDone_.Get());
        readOv_ = OVERLAPPED{};
        readOv_.hEvent = readDone_.Get();
        DWORD got = 0;
        if (!Read(readBuffer_, std::min<DWORD>(status.cbInQue, kReadChunk), &got, &readOv_)) {
            const DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING) {
                FailRead("ReadFile()", error);
                return;
            }
            // Reads return at once with what is waiting (see the timeouts).
            if (!Settle(readOv_, got)) {
                CancelIo(handle_);
                if (!Settle(readOv_, got)) {
                    wedged_ = true;
                    FailRead("ReadFile()", ERROR_TIMEOUT);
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
    if (!p_.stopRequested_.load() && p_.owner_.onBytes) {
        p_.owner_.onBytes(data, size);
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
    if (failed_) {
        p_.StopAcceptingWrites();  // nothing will send them
    }
}

}  // namespace tarvik
