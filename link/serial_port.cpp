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
    : m_owner(std::move(owner)), m_calls(std::move(calls)) {}

SerialPort::~SerialPort() {
    Close();
}

bool SerialPort::Open(const std::string& path) {
    if (m_waiting) {
        return false;
    }
    m_waiting = true;
    StopMonitor();
    m_waiting = false;
    ClosePort();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_writeQueue.clear();
    }
    m_monitorFailed = false;
    m_portNumber = PortNumberFromPath(path);
    m_path = path;
    m_openError = 0;
    if (!OpenPort(path)) {
        return false;
    }
    Configure();
    tcflush(m_fd, TCIOFLUSH);
    return true;
}

// Nothing is written to the path, and nothing about it changed, before it is known to
// be a terminal that is free.
bool SerialPort::OpenPort(const std::string& path) {
    if (path.empty()) {
        m_openError = ENOENT;
        return false;
    }
    if (const int problem = TerminalPathProblem(path); problem != 0) {
        m_openError = problem;
        return false;
    }
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_openError = errno;
        return false;
    }
    if (isatty(fd) == 0) {
        m_openError = ENOTTY;
        close(fd);
        return false;
    }
    // TIOCEXCL keeps other programs out but not a privileged one; the lock also keeps
    // out any other user of the port that takes it the same way, this process included.
    // The lock comes first, so a refused open never touches the holder's exclusive mode.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_openError = errno == EWOULDBLOCK ? EBUSY : errno;
        close(fd);
        return false;
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
        m_openError = errno;
        close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

// A failed step is reported and the later steps are skipped; the port stays usable with
// whatever settings it had.
void SerialPort::Configure() {
    termios tio{};
    if (tcgetattr(m_fd, &tio) != 0) {
        ReportError(PortStep::Setup, "GetCommState()", errno);
        return;
    }
    m_foundLine = tio;
    m_lineSaved = true;
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, B9600) != 0 || cfsetospeed(&tio, B9600) != 0) {
        ReportError(PortStep::Setup, "BuildCommDCB()", errno);
        return;
    }
    if (tcsetattr(m_fd, TCSANOW, &tio) != 0) {
        ReportError(PortStep::Setup, "SetCommState()", errno);
        return;
    }
    // tcsetattr succeeds when any one change took: the line counts as set up only
    // when it reads back as asked.
    termios got{};
    if (tcgetattr(m_fd, &got) != 0 || cfgetospeed(&got) != B9600 || (got.c_cflag & CSIZE) != CS8 ||
        (got.c_lflag & (ICANON | ECHO)) != 0) {
        ReportError(PortStep::Setup, "SetCommState()", EINVAL);
        return;
    }
    int lines = 0;
    const bool linesKnown = ioctl(m_fd, TIOCMGET, &lines) == 0;
    const int rts = TIOCM_RTS;
    if (ioctl(m_fd, TIOCMBIS, &rts) != 0) {
        if (!IsPseudoTerminal(m_fd)) {
            ReportError(PortStep::Setup, "SetCommState()", errno);
        }
    } else if (linesKnown && (lines & TIOCM_RTS) == 0) {
        m_rtsRaised = true;
    }
}

// A console, a modem or the user's own terminal probed by mistake goes back to work
// as it was. Failures are of no use to anyone here: the port may already be gone.
void SerialPort::RestoreLine() {
    if (m_rtsRaised) {
        const int rts = TIOCM_RTS;
        ioctl(m_fd, TIOCMBIC, &rts);
    }
    if (m_lineSaved) {
        tcsetattr(m_fd, TCSANOW, &m_foundLine);
    }
    m_rtsRaised = false;
    m_lineSaved = false;
}

// The exclusive mode belongs to the terminal, not to this descriptor: it outlives the
// close while anyone else still holds the terminal (the far side of a pseudo-terminal
// does), and would keep every later open but root's out.
void SerialPort::ClosePort() {
    if (m_fd < 0) {
        return;
    }
    RestoreLine();
    ioctl(m_fd, TIOCNXCL);
    close(m_fd);
    m_fd = -1;
}

void SerialPort::ReportError(PortStep step, const char* callName, int error) {
    if (m_owner.onError) {
        m_owner.onError(PortFailure{step, callName, error, m_path, m_portNumber});
    }
}

void SerialPort::StartMonitor() {
    if (m_fd < 0 || m_monitor.joinable() || !m_stopEvent.Valid() || !m_writeEvent.Valid()) {
        return;
    }
    m_stopRequested = false;
    m_stopEvent.Clear();
    m_monitorRunning = true;
    m_monitor = std::thread(&SerialPort::MonitorLoop, this);
}

void SerialPort::Write(const std::uint8_t* data, std::size_t size) {
    if (m_fd < 0 || data == nullptr || size == 0 || m_monitorFailed.load()) {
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
    m_writeEvent.Signal();
}

void SerialPort::Close() {
    if (m_waiting) {
        return;
    }
    m_waiting = true;
    StopMonitor();
    m_waiting = false;
    ClosePort();
    m_monitorFailed = false;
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
    m_stopEvent.Signal();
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
    m_stopEvent.Clear();
    m_writeEvent.Clear();
}

void SerialPort::MonitorLoop() {
    std::vector<std::uint8_t> out;  // bytes taken from the queue, not yet sent
    std::size_t sent = 0;
    bool portAlive = true;
    bool writeFailed = false;
    bool failed = false;
    for (;;) {
        pollfd fds[3] = {
            {m_stopEvent.Fd(), POLLIN, 0},
            {m_writeEvent.Fd(), POLLIN, 0},
            {portAlive ? m_fd : -1, static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT)), 0},
        };
        const int ready = m_calls.poll ? m_calls.poll(fds, 3, -1) : poll(fds, 3, -1);
        ++m_wakeups;
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Waiting itself has failed: nothing more will be received on this open.
            ReportError(PortStep::Read, "ReadFile()", errno);
            failed = true;
            break;
        }
        if ((fds[0].revents & POLLIN) != 0 || m_stopRequested.load()) {
            break;
        }
        const bool asked = (fds[1].revents & POLLIN) != 0;
        if (asked) {
            m_writeEvent.Clear();
        }
        if (asked || !out.empty()) {
            if (!portAlive || writeFailed) {
                // Reported once if it failed; the heartbeat notices the loss.
                out.clear();
                sent = 0;
                std::lock_guard<std::mutex> guard(m_lock);
                m_writeQueue.clear();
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
    std::lock_guard<std::mutex> guard(m_lock);
    if (failed) {
        m_monitorFailed = true;
        m_writeQueue.clear();
    }
    m_monitorRunning = false;
    m_monitorEnded.notify_all();
}

bool SerialPort::SendPending(std::vector<std::uint8_t>& out, std::size_t& sent) {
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
            const ssize_t n = write(m_fd, out.data() + sent, out.size() - sent);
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
    const ssize_t n =
        m_calls.read ? m_calls.read(m_fd, buf, sizeof buf) : read(m_fd, buf, sizeof buf);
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
    if (m_stopRequested.load()) {
        return ReadOutcome::Stopped;
    }
    if (m_owner.onBytes) {
        m_owner.onBytes(buf, static_cast<std::size_t>(n));
    }
    return m_stopRequested.load() ? ReadOutcome::Stopped : ReadOutcome::More;
}

}  // namespace tarvik
