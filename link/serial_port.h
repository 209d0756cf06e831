#pragma once

#include <poll.h>
#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/event_fd.h"
#include "link/serial_link.h"

namespace tarvik {

// The system calls the monitor thread waits and reads with. Empty members stand for
// the system's own; tests put a failing one in.
struct PortCalls {
    std::function<int(pollfd* fds, nfds_t count, int timeoutMs)> poll;
    std::function<ssize_t(int fd, void* buf, std::size_t size)> read;
};

// Bytes a write request may leave waiting for the port; a port that takes nothing for
// this long has stopped, and later requests are dropped until it takes some again.
constexpr std::size_t kMaxPendingWrite = 64 * 1024;

// One serial port at 9600 8N1 with RTS on, opened exclusively, and its monitor thread.
// Open, StartMonitor, Write and Close are called on the UI thread; the monitor thread
// sends queued writes and hands what each read returned to the owner in one call.
// The port's line settings are put back as they were found when it is closed.
class SerialPort : public SerialLink {
  public:
    explicit SerialPort(SerialOwner owner, PortCalls calls = {});
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    bool Open(const std::string& path) override;
    int OpenError() const override { return openError_; }
    void StartMonitor() override;
    void Write(const std::uint8_t* data, std::size_t size) override;
    void Close() override;

    bool IsOpen() const { return fd_ >= 0; }
    bool MonitorRunning() const { return monitorRunning_.load(); }
    // Number of times the monitor has returned from poll(); lets tests see it sleep.
    std::uint64_t MonitorWakeups() const { return wakeups_.load(); }

  private:
    enum class ReadOutcome { More, Stopped, Vanished, Failed };

    bool OpenPort(const std::string& path);
    void Configure();
    void RestoreLine();
    void ClosePort();
    void ReportError(PortStep step, const char* callName, int error);
    void StopMonitor();
    void MonitorLoop();
    // Sends what is waiting, taking more from the queue as the port accepts it.
    // Returns false when the write failed.
    bool SendPending(std::vector<std::uint8_t>& out, std::size_t& sent);
    ReadOutcome DrainInput();

    SerialOwner owner_;
    PortCalls calls_;
    int fd_ = -1;
    int openError_ = 0;
    int portNumber_ = 0;
    std::string path_;
    // The line as it was found, put back by Close.
    termios foundLine_{};
    bool lineSaved_ = false;
    bool rtsRaised_ = false;
    EventFd stopEvent_;
    EventFd writeEvent_;
    std::thread monitor_;
    // UI thread only: Open or Close is waiting for the monitor. The owner's dispatch may
    // run a handler that closes or opens the port again; that nested call must not touch it.
    bool waiting_ = false;
    std::atomic<bool> monitorRunning_{false};
    std::atomic<bool> stopRequested_{false};
    // Set when the monitor ended on a failure: nothing will send what is queued.
    std::atomic<bool> monitorFailed_{false};
    std::atomic<std::uint64_t> wakeups_{0};

    std::mutex lock_;  // guards writeQueue_ and the monitor's end signal
    std::condition_variable monitorEnded_;
    std::vector<std::uint8_t> writeQueue_;
};

// ENOTTY when the path is certainly not a terminal (a regular file, FIFO, directory,
// block device, or a character device the system files under another kind), ENOENT
// when it does not exist, 0 otherwise. Looks without opening the path.
int TerminalPathProblem(const std::string& path);

}  // namespace tarvik
