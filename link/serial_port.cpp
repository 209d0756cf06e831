#include "link/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

constexpr std::size_t kReadChunk = 64;

// The exclusive mode belongs to the terminal, not to this descriptor: it outlives the
// close while anyone else still holds the terminal (the far side of a pseudo-terminal
// does), and would keep every later open but root's out.
void ClosePort(int fd) {
    ioctl(fd, TIOCNXCL);
    close(fd);
}

}  // namespace

SerialPort::SerialPort(SerialOwner owner) : owner_(std::move(owner)) {}

SerialPort::~SerialPort() {
    Close();
}

bool SerialPort::Open(const std::string& path) {
    if (closing_) {
        return false;
    }
    StopMonitor();
    if (fd_ >= 0) {
        ClosePort(fd_);
        fd_ = -1;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        writeQueue_.clear();
    }
    portNumber_ = PortNumberFromPath(path);
    if (path.empty()) {
        return false;
    }
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // TIOCEXCL keeps other programs out but not a privileged one; the lock also keeps
    // out any other user of the port that takes it the same way, this process included.
    // The lock comes first, so a refused open never touches the holder's exclusive mode.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) {
        close(fd);
        return false;
    }
    fd_ = fd;
    Configure();
    tcflush(fd_, TCIOFLUSH);
    return true;
}

// A failed step is reported and the later steps are skipped; the port stays usable with
// whatever settings it had.
void SerialPort::Configure() {
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) {
        ReportError("GetCommState()", errno);
        return;
    }
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, B9600) != 0 || cfsetospeed(&tio, B9600) != 0) {
        ReportError("BuildCommDCB()", errno);
        return;
    }
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) {
        ReportError("SetCommState()", errno);
        return;
    }
    const int rts = TIOCM_RTS;
    if (ioctl(fd_, TIOCMBIS, &rts) != 0 && !IsPseudoTerminal(fd_)) {
        ReportError("SetCommState()", errno);
    }
}

void SerialPort::ReportError(const char* callName, int error) {
    if (owner_.onError) {
        owner_.onError(ComposePortError(callName, std::strerror(error), portNumber_));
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
    if (fd_ < 0 || data == nullptr || size == 0) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        writeQueue_.insert(writeQueue_.end(), data, data + size);
    }
    writeEvent_.Signal();
}

void SerialPort::Close() {
    if (closing_) {
        return;
    }
    closing_ = true;
    StopMonitor();
    closing_ = false;
    if (fd_ >= 0) {
        ClosePort(fd_);
        fd_ = -1;
    }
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
    for (;;) {
        pollfd fds[3] = {
            {stopEvent_.Fd(), POLLIN, 0},
            {writeEvent_.Fd(), POLLIN, 0},
            {portAlive ? fd_ : -1, static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT)), 0},
        };
        const int ready = poll(fds, 3, -1);
        ++wakeups_;
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if ((fds[0].revents & POLLIN) != 0 || stopRequested_.load()) {
            break;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            writeEvent_.Clear();
            std::lock_guard<std::mutex> guard(lock_);
            out.insert(out.end(), writeQueue_.begin(), writeQueue_.end());
            writeQueue_.clear();
        }
        if (!out.empty()) {
            if (!portAlive || writeFailed) {
                out.clear();  // the port is gone; the heartbeat notices the loss
                sent = 0;
            } else if (!FlushOutgoing(out, sent)) {
                writeFailed = true;
                out.clear();
                sent = 0;
            }
        }
        if (portAlive && fds[2].revents != 0) {
            if ((fds[2].revents & POLLIN) != 0) {
                if (!DrainInput(portAlive)) {
                    break;
                }
            } else if ((fds[2].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                portAlive = false;
            }
        }
    }
    std::lock_guard<std::mutex> guard(lock_);
    monitorRunning_ = false;
    monitorEnded_.notify_all();
}

bool SerialPort::FlushOutgoing(std::vector<std::uint8_t>& out, std::size_t& sent) {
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
        ReportError("WriteFile()", n < 0 ? errno : EIO);
        return false;
    }
    out.clear();
    sent = 0;
    return true;
}

bool SerialPort::DrainInput(bool& portAlive) {
    std::uint8_t buf[kReadChunk];
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return true;
    }
    if (n <= 0) {
        portAlive = false;  // EIO or end of file: the other end or the adapter is gone
        return true;
    }
    for (ssize_t i = 0; i < n; ++i) {
        if (stopRequested_.load()) {
            return false;
        }
        if (owner_.onByte) {
            owner_.onByte(buf[i]);
        }
    }
    return !stopRequested_.load();
}

}  // namespace tarvik
