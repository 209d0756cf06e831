#pragma once

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "link/win/com_device.h"
#include "tests/link/win/com_pair.h"
#else
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "link/posix/termios_device.h"
#include "tests/link/pty_pair.h"
#endif

namespace tarvik::test {

// A way of the system's device to fail while the monitor waits or reads: once `fail` is
// set, the call fails with `code`, which the port's owner sees as `error`.
struct MonitorFailure {
    std::string what;
    unsigned long code;
    int error;
    std::function<std::unique_ptr<SerialDevice>(const std::atomic<bool>& fail)> device;
};

#ifdef _WIN32
inline std::vector<MonitorFailure> MonitorFailures() {
    std::vector<MonitorFailure> cases;
    for (const DWORD code : {DWORD{ERROR_INVALID_PARAMETER}, DWORD{ERROR_NOT_ENOUGH_MEMORY}}) {
        cases.push_back({"ReadFile", code, code == ERROR_INVALID_PARAMETER ? EINVAL : ENOMEM,
                         [code](const std::atomic<bool>& fail) {
                             PortCalls calls;
                             calls.read = [&fail, code](void* h, void* buf, unsigned long size,
                                                        unsigned long* done, void* ov) {
                                 if (fail.load()) {
                                     SetLastError(code);
                                     return false;
                                 }
                                 return ReadFile(static_cast<HANDLE>(h), buf, size, done,
                                                 static_cast<OVERLAPPED*>(ov)) != FALSE;
                             };
                             return std::make_unique<ComDevice>(calls);
                         }});
    }
    return cases;
}
#else
inline std::vector<MonitorFailure> MonitorFailures() {
    std::vector<MonitorFailure> cases;
    const struct {
        bool failPoll;
        int code;
    } table[] = {{true, ENOMEM}, {false, EBADF}, {false, EINVAL}};
    for (const auto& row : table) {
        const bool failPoll = row.failPoll;
        const int code = row.code;
        cases.push_back({failPoll ? "poll" : "read", static_cast<unsigned long>(code), code,
                         [failPoll, code](const std::atomic<bool>& fail) {
                             PortCalls calls;
                             calls.poll = [&fail, failPoll, code](pollfd* fds, nfds_t n,
                                                                  int timeout) {
                                 const int r = poll(fds, n, timeout);
                                 if (failPoll && fail.load()) {
                                     errno = code;
                                     return -1;
                                 }
                                 return r;
                             };
                             calls.read = [&fail, failPoll, code](int fd, void* buf,
                                                                  std::size_t size) -> ssize_t {
                                 if (!failPoll && fail.load()) {
                                     errno = code;
                                     return -1;
                                 }
                                 return read(fd, buf, size);
                             };
                             return std::make_unique<TermiosDevice>(calls);
                         }});
    }
    return cases;
}
#endif

// A serial port wired to the test's end of the line: natively a pseudo-terminal pair
// (the port opens the slave), on Windows two COM ports wired to each other, named in
// TARVIK_TEST_COM_PAIR ("COM21,COM22"; under Wine two pseudo-terminals joined by a relay).
class PortPair {
  public:
#ifdef _WIN32
    PortPair() {
        m_named = ComPairFromEnvironment(m_names);
        if (m_named) {
            m_peer = std::make_unique<ComEnd>(m_names.peer);
        }
    }
    // Why the test cannot run here; empty when it can.
    std::string SkipReason() const {
        return m_named ? std::string()
                       : "set TARVIK_TEST_COM_PAIR to two COM ports wired to each other";
    }
    bool Ok() const {
        return m_peer && m_peer->Ok();
    }
    const std::string& PortName() const {
        return m_names.port;
    }
    // A name that opens nothing.
    static std::string MissingPort() {
        return "COM199";
    }
    bool Send(const std::vector<std::uint8_t>& bytes) {
        return m_peer->Send(bytes);
    }
    std::vector<std::uint8_t> Receive(
        std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return m_peer->Receive(count, timeout);
    }
    bool WaitForWaitingBytes(std::size_t count) {
        return test::WaitForWaitingBytes(m_names.port, static_cast<DWORD>(count));
    }

  private:
    bool m_named = false;
    ComPairNames m_names;
    std::unique_ptr<ComEnd> m_peer;
#else
    // Raw from the start, so that what was sent counts as waiting before a line ends.
    PortPair() {
        termios tio{};
        if (m_pty.Ok() && tcgetattr(m_pty.Slave(), &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(m_pty.Slave(), TCSANOW, &tio);
        }
    }
    std::string SkipReason() const {
        return std::string();
    }
    bool Ok() const {
        return m_pty.Ok();
    }
    const std::string& PortName() const {
        return m_pty.SlavePath();
    }
    static std::string MissingPort() {
        return "/dev/tarvik-no-such-port";
    }
    bool Send(const std::vector<std::uint8_t>& bytes) {
        return m_pty.Send(bytes);
    }
    std::vector<std::uint8_t> Receive(
        std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return m_pty.Receive(count, timeout);
    }
    bool WaitForWaitingBytes(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            int waiting = 0;
            if (ioctl(m_pty.Slave(), FIONREAD, &waiting) == 0 &&
                static_cast<std::size_t>(waiting) >= count) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

  private:
    PtyPair m_pty;
#endif
};

}  // namespace tarvik::test
