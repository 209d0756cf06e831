#include "link/serial_port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include "link/port_error.h"

namespace tarvik {
namespace {

// Unix98 pseudo-terminal slaves: they have no modem lines to set.
bool IsPseudoTerminal(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        return false;
    }
    const unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

// As much as a terminal hands over in one read; at 9600 baud a read returns a few bytes,
// a fast adapter or a pseudo-terminal many.
constexpr std::size_t kReadChunk = 4096;

// A read that fails this way means the adapter was unplugged or the far side of a
// pseudo-terminal closed: the link is gone, not broken.
bool PortVanished(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}

}  // namespace

int TerminalPathProblem(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? ENOENT : 0;
    }
    if (!S_ISCHR(st.st_mode)) {
        return ENOTTY;
    }
    // Character devices the kernel knows of are filed by kind; pseudo-terminal slaves
    // are not filed at all, and are left to the check after opening.
    char link[64];
    std::snprintf(link, sizeof link, "/sys/dev/char/%u:%u/subsystem", major(st.st_rdev),
                  minor(st.st_rdev));
    char target[PATH_MAX];
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) {
        return 0;
    }
    target[n] = '\0';
    const char* slash = std::strrchr(target, '/');
    const char* kind = slash != nullptr ? slash + 1 : target;
    return std::strcmp(kind, "tty") == 0 ? 0 : ENOTTY;
}

SerialPort::SerialPort(SerialOwner owner, PortCalls calls)
    : owner_(std::move(owner)), calls_(std::move(calls)) {}

SerialPort::~SerialPort() {
    Close();
}

bool SerialPort::Open(const std::string& path) {
    if (waiting_) {
        return false;
    }
    waiting_ = true;
    StopMonitor();
    waiting_ = false;
    ClosePort();
    {
        std::lock_guard<std::mutex> guard(lock_);
        writeQueue_.clear();
    }
    monitorFailed_ = false;
    portNumber_ = PortNumberFromPath(path);
    path_ = path;
    openError_ = 0;
    if (!OpenPort(path)) {
        return false;
    }
    Configure();
    tcflush(fd_, TCIOFLUSH);
    return true;
}

// Nothing is written to the path, and nothing about it changed, before it is known to
// be a terminal that is free.
bool SerialPort::OpenPort(const std::string& path) {
    if (path.empty()) {
        openError_ = ENOENT;
        return false;
    }
    if (const int problem = TerminalPathProblem(path); problem != 0) {
        openError_ = problem;
        return false;
    }
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        openError_ = errno;
        return false;
    }
    if (isatty(fd) == 0) {
        openError_ = ENOTTY;
        close(fd);
        return false;
    }
    // TIOCEXCL keeps other programs out but not a privileged one; the lock also keeps
    // out any other user of the port that takes it the same way, this process included.
    // The lock comes first, so a refused open never touches the holder's exclusive mode.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        openError_ = errno == EWOULDBLOCK ? EBUSY : errno;
        close(fd);
        return false;
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
        openError_ = errno;
        close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

// A failed step is reported and the later steps are skipped; the port stays usable with
// whatever settings it had.
void SerialPort::Configure() {
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) {
        ReportError(PortStep::Setup, "GetCommState()", errno);
        return;
    }
    foundLine_ = tio;
    lineSaved_ = true;
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, B9600) != 0 || cfsetospeed(&tio, B9600) != 0) {
        ReportError(PortStep::Setup, "BuildCommDCB()", errno);
        return;
    }
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) {
        ReportError(PortStep::Setup, "SetCommState()", errno);
        return;
    }
    int lines = 0;
    const bool linesKnown = ioctl(fd_, TIOCMGET, &lines) == 0;
    const int rts = TIOCM_RTS;
    if (ioctl(fd_, TIOCMBIS, &rts) != 0) {
        if (!IsPseudoTerminal(fd_)) {
            ReportError(PortStep::Setup, "SetCommState()", errno);
        }
    } else if (linesKnown && (lines & TIOCM_RTS) == 0) {
        rtsRaised_ = true;
    }
}

// A console, a modem or the user's own terminal probed by mistake goes back to work
// as it was. Failures are of no use to anyone here: the port may already be gone.
void SerialPort::RestoreLine() {
    if (rtsRaised_) {
        const int rts = TIOCM_RTS;
        ioctl(fd_, TIOCMBIC, &rts);
    }
    if (lineSaved_) {
        tcsetattr(fd_, TCSANOW, &foundLine_);
    }
    rtsRaised_ = false;
    lineSaved_ = false;
}

// The exclusive mode belongs to the terminal, not to this descriptor: it outlives the
// close while anyone else still holds the terminal (the far side of a pseudo-terminal
// does), and would keep every later open but root's out.
void SerialPort::ClosePort() {
    if (fd_ < 0) {
        return;
    }
    RestoreLine();
    ioctl(fd_, TIOCNXCL);
    close(fd_);
    fd_ = -1;
}

void SerialPort::ReportError(PortStep step, const char* callName, int error) {
    if (owner_.onError) {
        owner_.onError(PortFailure{step, callName, error, path_, portNumber_});
    }
}

void SerialPort::StartMonitor() {
    if (fd_ < 0 || monitor_.joinable() || !stopEvent_.Valid() || !writeEvent_.Valid()) {
        return;
    }
    stopRequested_ = false;
    stopEvent_.Clear();
    monitorRunning_ = true;
    monitor_ = std::thread(&SerialPort::MonitorLoop, this);
}

void SerialPort::Write(const std::uint8_t* data, std::size_t size) {
    if (fd_ < 0 || data == nullptr || size == 0 || monitorFailed_.load()) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A port that takes nothing while requests keep coming: drop them rather than
        // hold them all. The heartbeat notices a link that no longer answers.
        if (size > kMaxPendingWrite - writeQueue_.size()) {
            return;
        }
        writeQueue_.insert(writeQueue_.end(), data, data + size);
    }
    writeEvent_.Signal();
}

void SerialPort::Close() {
    if (waiting_) {
        return;
    }
    waiting_ = true;
    StopMonitor();
    waiting_ = false;
    ClosePort();
    monitorFailed_ = false;
    std::lock_guard<std::mutex> guard(lock_);
    writeQueue_.clear();
}

// Keeps the owner's hand-overs flowing while it waits, so a monitor blocked handing over
// a byte can finish it and see the stop.
void SerialPort::StopMonitor() {
    if (!monitor_.joinable()) {
        return;
    }
    stopRequested_ = true;
    stopEvent_.Signal();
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
    stopEvent_.Clear();
    writeEvent_.Clear();
}

void SerialPort::MonitorLoop() {
    std::vector<std::uint8_t> out;  // bytes taken from the queue, not yet sent
    std::size_t sent = 0;
    bool portAlive = true;
    bool writeFailed = false;
    bool failed = false;
    for (;;) {
        pollfd fds[3] = {
            {stopEvent_.Fd(), POLLIN, 0},
            {writeEvent_.Fd(), POLLIN, 0},
            {portAlive ? fd_ : -1, static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT)), 0},
        };
        const int ready = calls_.poll ? calls_.poll(fds, 3, -1) : poll(fds, 3, -1);
        ++wakeups_;
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Waiting itself has failed: nothing more will be received on this open.
            ReportError(PortStep::Read, "ReadFile()", errno);
            failed = true;
            break;
        }
        if ((fds[0].revents & POLLIN) != 0 || stopRequested_.load()) {
            break;
        }
        const bool asked = (fds[1].revents & POLLIN) != 0;
        if (asked) {
            writeEvent_.Clear();
        }
        if (asked || !out.empty()) {
            if (!portAlive || writeFailed) {
                // Reported once if it failed; the heartbeat notices the loss.
                out.clear();
                sent = 0;
                std::lock_guard<std::mutex> guard(lock_);
                writeQueue_.clear();
            } else if (!SendPending(out, sent)) {
                writeFailed = true;
                out.clear();
                sent = 0;
            }
        }
        if (portAlive && fds[2].revents != 0) {
            if ((fds[2].revents & POLLIN) != 0) {
                const ReadOutcome r = DrainInput();
                if (r == ReadOutcome::Stopped) {
                    break;
                }
                if (r == ReadOutcome::Failed) {
                    failed = true;
                    break;
                }
                if (r == ReadOutcome::Vanished) {
                    portAlive = false;
                }
            } else if ((fds[2].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                portAlive = false;
            }
        }
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (failed) {
        monitorFailed_ = true;
        writeQueue_.clear();
    }
    monitorRunning_ = false;
    monitorEnded_.notify_all();
}

bool SerialPort::SendPending(std::vector<std::uint8_t>& out, std::size_t& sent) {
    for (;;) {
        if (out.empty()) {
            std::lock_guard<std::mutex> guard(lock_);
            out.swap(writeQueue_);
            sent = 0;
            if (out.empty()) {
                return true;
            }
        }
        while (sent < out.size()) {
            const ssize_t n = write(fd_, out.data() + sent, out.size() - sent);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return true;  // the rest goes when poll() reports room
            }
            // Reported once; later writes on this open are dropped silently.
            ReportError(PortStep::Write, "WriteFile()", n < 0 ? errno : EIO);
            return false;
        }
        out.clear();
        sent = 0;
    }
}

SerialPort::ReadOutcome SerialPort::DrainInput() {
    std::uint8_t buf[kReadChunk];
    const ssize_t n = calls_.read ? calls_.read(fd_, buf, sizeof buf) : read(fd_, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return ReadOutcome::More;
    }
    if (n == 0 || (n < 0 && PortVanished(errno))) {
        return ReadOutcome::Vanished;
    }
    if (n < 0) {
        ReportError(PortStep::Read, "ReadFile()", errno);
        return ReadOutcome::Failed;
    }
    if (stopRequested_.load()) {
        return ReadOutcome::Stopped;
    }
    if (owner_.onBytes) {
        owner_.onBytes(buf, static_cast<std::size_t>(n));
    }
    return stopRequested_.load() ? ReadOutcome::Stopped : ReadOutcome::More;
}

}  // namespace tarvik
