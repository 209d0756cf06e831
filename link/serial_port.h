#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/event_fd.h"
#include "link/serial_link.h"

namespace tarvik {

// One serial port at 9600 8N1 with RTS on, opened exclusively, and its monitor thread.
// Open, StartMonitor, Write and Close are called on the UI thread; the monitor thread
// sends queued writes and hands every received byte to the owner, one at a time.
class SerialPort : public SerialLink {
  public:
    explicit SerialPort(SerialOwner owner);
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    bool Open(const std::string& path) override;
    void StartMonitor() override;
    void Write(const std::uint8_t* data, std::size_t size) override;
    void Close() override;

    bool IsOpen() const { return fd_ >= 0; }
    bool MonitorRunning() const { return monitorRunning_.load(); }
    // Number of times the monitor has returned from poll(); lets tests see it sleep.
    std::uint64_t MonitorWakeups() const { return wakeups_.load(); }

  private:
    void Configure();
    void ReportError(const char* callName, int error);
    void StopMonitor();
    void MonitorLoop();
    // Returns false when the port is gone or the write failed.
    bool FlushOutgoing(std::vector<std::uint8_t>& out, std::size_t& sent);
    // Returns false when a stop was requested during the drain.
    bool DrainInput(bool& portAlive);

    SerialOwner owner_;
    int fd_ = -1;
    int portNumber_ = 0;
    EventFd stopEvent_;
    EventFd writeEvent_;
    std::thread monitor_;
    // UI thread only: a Close is under way. The owner's dispatch may run a handler
    // that closes or opens the port again; that nested call must not touch it.
    bool closing_ = false;
    std::atomic<bool> monitorRunning_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<std::uint64_t> wakeups_{0};

    std::mutex lock_;  // guards writeQueue_ and the monitor's end signal
    std::condition_variable monitorEnded_;
    std::vector<std::uint8_t> writeQueue_;
};

}  // namespace tarvik
