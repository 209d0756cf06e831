#pragma once

#include <poll.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <functional>

#include "link/posix/event_fd.h"
#include "link/serial_device.h"

namespace tarvik {

// The system calls the monitor thread waits and reads with. Empty members stand for
// the system's own; tests put a failing one in.
struct PortCalls {
    std::function<int(pollfd* fds, nfds_t count, int timeoutMs)> poll;
    std::function<ssize_t(int fd, void* buf, std::size_t size)> read;
};

// A terminal on a non-blocking descriptor, held with TIOCEXCL and an exclusive lock;
// the monitor waits with poll() on the stop and write eventfds and the terminal.
class TermiosDevice : public SerialDevice {
  public:
    explicit TermiosDevice(PortCalls calls = {});
    ~TermiosDevice() override;

    int Open(const std::string& path) override;
    DeviceError Configure() override;
    void Purge() override;
    void Close() override;

    bool CanWake() const override { return m_stopEvent.Valid() && m_writeEvent.Valid(); }
    void SignalStop() override { m_stopEvent.Signal(); }
    void SignalWrite() override { m_writeEvent.Signal(); }
    void ClearSignals() override;

    DeviceError BeginMonitor() override;
    DeviceWait Wait(bool haveOutput) override;
    DeviceIo Read(std::uint8_t* buf, std::size_t size) override;
    DeviceIo Write(const std::uint8_t* data, std::size_t size) override;
    void EndMonitor() override {}

  private:
    void RestoreLine();

    PortCalls m_calls;
    int m_fd = -1;
    // The line as it was found, put back by Close.
    termios m_foundLine{};
    bool m_lineSaved = false;
    bool m_rtsRaised = false;
    // Monitor thread: the far side has gone; the terminal is no longer waited on.
    bool m_gone = false;
    // Monitor thread: poll() found the terminal readable and it has not been read since.
    bool m_readable = false;
    EventFd m_stopEvent;
    EventFd m_writeEvent;
};

}  // namespace tarvik
