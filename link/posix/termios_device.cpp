#include "link/posix/termios_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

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

// A read that fails this way means the adapter was unplugged or the far side of a
// pseudo-terminal closed: the link is gone, not broken.
bool PortVanished(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}

DeviceError Failure(const char* call, int error) {
    return DeviceError{call, error};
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

TermiosDevice::TermiosDevice(PortCalls calls) : m_calls(std::move(calls)) {}

TermiosDevice::~TermiosDevice() {
    Close();
}

int TermiosDevice::Open(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    if (isatty(fd) == 0) {
        close(fd);
        return ENOTTY;
    }
    // TIOCEXCL keeps other programs out but not a privileged one; the lock also keeps
    // out any other user of the port that takes it the same way, this process included.
    // The lock comes first, so a refused open never touches the holder's exclusive mode.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        close(fd);
        return error;
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
        const int error = errno;
        close(fd);
        return error;
    }
    m_fd = fd;
    return 0;
}

DeviceError TermiosDevice::Configure() {
    termios tio{};
    if (tcgetattr(m_fd, &tio) != 0) {
        return Failure("GetCommState()", errno);
    }
    m_foundLine = tio;
    m_lineSaved = true;
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, B9600) != 0 || cfsetospeed(&tio, B9600) != 0) {
        return Failure("BuildCommDCB()", errno);
    }
    if (tcsetattr(m_fd, TCSANOW, &tio) != 0) {
        return Failure("SetCommState()", errno);
    }
    int lines = 0;
    const bool linesKnown = ioctl(m_fd, TIOCMGET, &lines) == 0;
    const int rts = TIOCM_RTS;
    if (ioctl(m_fd, TIOCMBIS, &rts) != 0) {
        if (!IsPseudoTerminal(m_fd)) {
            return Failure("SetCommState()", errno);
        }
    } else if (linesKnown && (lines & TIOCM_RTS) == 0) {
        m_rtsRaised = true;
    }
    return {};
}

void TermiosDevice::Purge() {
    tcflush(m_fd, TCIOFLUSH);
}

// A console, a modem or the user's own terminal probed by mistake goes back to work
// as it was. Failures are of no use to anyone here: the port may already be gone.
void TermiosDevice::RestoreLine() {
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
void TermiosDevice::Close() {
    if (m_fd < 0) {
        return;
    }
    RestoreLine();
    ioctl(m_fd, TIOCNXCL);
    close(m_fd);
    m_fd = -1;
}

void TermiosDevice::ClearSignals() {
    m_stopEvent.Clear();
    m_writeEvent.Clear();
}

DeviceError TermiosDevice::BeginMonitor() {
    m_gone = false;
    m_readable = false;
    return {};
}

DeviceWait TermiosDevice::Wait(bool haveOutput) {
    pollfd fds[3] = {
        {m_stopEvent.Fd(), POLLIN, 0},
        {m_writeEvent.Fd(), POLLIN, 0},
        {m_gone ? -1 : m_fd, static_cast<short>(POLLIN | (haveOutput ? POLLOUT : 0)), 0},
    };
    const int ready = m_calls.poll ? m_calls.poll(fds, 3, -1) : poll(fds, 3, -1);
    if (ready < 0) {
        if (errno == EINTR) {
            return {};
        }
        return {DeviceWake::Failed, Failure("ReadFile()", errno)};
    }
    if ((fds[0].revents & POLLIN) != 0) {
        return {DeviceWake::Stop, {}};
    }
    if ((fds[1].revents & POLLIN) != 0) {
        m_writeEvent.Clear();
        return {DeviceWake::WriteRequest, {}};
    }
    const short port = m_gone ? 0 : fds[2].revents;
    // A send is served before what came in, which stays waiting in the terminal.
    if ((port & POLLOUT) != 0) {
        return {DeviceWake::Writable, {}};
    }
    if ((port & POLLIN) != 0) {
        m_readable = true;
        return {DeviceWake::Readable, {}};
    }
    if ((port & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        m_gone = true;
        return {DeviceWake::Gone, {}};
    }
    return {};
}

// One read for each time poll() finds the terminal readable: a second one could not tell
// an empty terminal (it may return 0 then) from one whose far side has gone.
DeviceIo TermiosDevice::Read(std::uint8_t* buf, std::size_t size) {
    DeviceIo r;
    if (!m_readable) {
        return r;
    }
    m_readable = false;
    const ssize_t n = m_calls.read ? m_calls.read(m_fd, buf, size) : read(m_fd, buf, size);
    if (n > 0) {
        r.count = static_cast<std::size_t>(n);
    } else if (n == 0 || PortVanished(errno)) {
        m_gone = true;
        r.gone = true;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        r.error = Failure("ReadFile()", errno);
    }
    return r;
}

DeviceIo TermiosDevice::Write(const std::uint8_t* data, std::size_t size) {
    DeviceIo r;
    for (;;) {
        const ssize_t n = write(m_fd, data, size);
        if (n > 0) {
            r.count = static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            r.error = Failure("WriteFile()", n < 0 ? errno : EIO);
        }
        return r;
    }
}

}  // namespace tarvik
