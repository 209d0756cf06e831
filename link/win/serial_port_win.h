#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/serial_link.h"

namespace tarvik {

// One COM port at 9600 8N1 with RTS on, opened exclusively with overlapped I/O, and its
// monitor thread. Open, StartMonitor, Write and Close are called on the UI thread; the
// monitor thread sends queued writes and hands every received byte to the owner, one at
// a time. Ports are named "COM3" (or "\\.\COM3").
class SerialPort : public SerialLink {
  public:
    // Bytes waiting to be sent beyond this are refused: a port that cannot send (flow
    // stopped, monitor ended) must not make the queue grow without bound.
    static constexpr std::size_t kMaxQueuedBytes = 16 * 1024;

    explicit SerialPort(SerialOwner owner);
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    bool Open(const std::string& path) override;
    void StartMonitor() override;
    void Write(const std::uint8_t* data, std::size_t size) override;
    void Close() override;

    bool IsOpen() const { return port_ != nullptr; }
    bool MonitorRunning() const { return monitorRunning_.load(); }
    // Number of times the monitor has woken from its wait; lets tests see it sleep.
    std::uint64_t MonitorWakeups() const { return wakeups_.load(); }

  private:
    struct LineState;
    class Monitor;  // the monitor thread's own state

    void Configure();
    void RestoreAndClosePort();
    void ReportError(const char* callName, unsigned long error);
    void StopMonitor();
    void StopAcceptingWrites();

    SerialOwner owner_;
    void* port_ = nullptr;  // the port's HANDLE; nullptr when closed
    int portNumber_ = 0;
    std::unique_ptr<LineState> saved_;  // what the port had before Open, put back at Close
    void* stopEvent_ = nullptr;
    void* writeEvent_ = nullptr;
    std::thread monitor_;
    // The last monitor's records stay until the port is closed: the system may finish a
    // cancelled operation only then. Records of operations that never finished are kept
    // for the life of the object.
    std::unique_ptr<Monitor> monitorState_;
    std::vector<std::unique_ptr<Monitor>> parked_;
    // UI thread only: an Open or Close is waiting for the monitor. The owner's dispatch
    // may run a handler that closes or opens the port again; that nested call is refused.
    bool busy_ = false;
    std::atomic<bool> monitorRunning_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<std::uint64_t> wakeups_{0};

    std::mutex lock_;  // guards writeQueue_, acceptWrites_ and the monitor's end signal
    std::condition_variable monitorEnded_;
    std::vector<std::uint8_t> writeQueue_;
    bool acceptWrites_ = false;  // false once the monitor has given up on the port
};

// The name the system opens a port by: "COM12" and "com12" become "\\.\COM12", which also
// reaches ports numbered above 9; a name already in that form is kept.
std::string ComDeviceName(const std::string& path);

}  // namespace tarvik
