#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/serial_link.h"
#include "link/win/device_name.h"

namespace tarvik {

// The system calls the monitor thread reads and writes the port with, in the form of
// ReadFile and WriteFile (handle, bytes, count, count done, OVERLAPPED; false with the
// error left for GetLastError). Empty members stand for the system's own; tests put a
// failing one in.
struct PortCalls {
    std::function<bool(void* handle, void* buf, unsigned long size, unsigned long* done,
                       void* overlapped)>
        read;
    std::function<bool(void* handle, const void* buf, unsigned long size, unsigned long* done,
                       void* overlapped)>
        write;
};

// Bytes a write request may leave waiting for the port; a port that takes nothing for
// this long has stopped, and later requests are dropped until it takes some again.
constexpr std::size_t kMaxPendingWrite = 64 * 1024;

// One COM port at 9600 8N1 with RTS on, opened exclusively with overlapped I/O, and its
// monitor thread. Open, StartMonitor, Write and Close are called on the UI thread; the
// monitor thread sends queued writes and hands what each read returned to the owner in
// one call. The port's line settings are put back as they were found when it is closed.
// Ports are named "COM3" (or "\\.\COM3"). Failures reach the owner with the errno value
// nearest to the system's error, as the POSIX port reports them.
class SerialPort : public SerialLink {
  public:
    explicit SerialPort(SerialOwner owner, PortCalls calls = {});
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    bool Open(const std::string& path) override;
    // ENOTTY for what is not a serial port, ENOENT for a port that is not there, EBUSY
    // for one another program holds.
    int OpenError() const override { return m_openError; }
    void StartMonitor() override;
    void Write(const std::uint8_t* data, std::size_t size) override;
    void Close() override;

    bool IsOpen() const { return m_port != nullptr; }
    bool MonitorRunning() const { return m_monitorRunning.load(); }
    // Number of times the monitor has woken from its wait; lets tests see it sleep.
    std::uint64_t MonitorWakeups() const { return m_wakeups.load(); }

  private:
    struct LineState;
    class Monitor;  // the monitor thread's own state

    void Configure();
    void RestoreAndClosePort();
    bool OpenPort(const std::string& path);
    void ReportError(PortStep step, const char* callName, unsigned long error);
    void StopMonitor();
    void StopAcceptingWrites();

    SerialOwner m_owner;
    PortCalls m_calls;
    void* m_port = nullptr;  // the port's HANDLE; nullptr when closed
    int m_openError = 0;
    int m_portNumber = 0;
    std::string m_path;
    std::unique_ptr<LineState> m_saved;  // what the port had before Open, put back at Close
    void* m_stopEvent = nullptr;
    void* m_writeEvent = nullptr;
    std::thread m_monitor;
    // The last monitor's records stay until the port is closed: the system may finish a
    // cancelled operation only then. Records of operations that never finished are kept
    // for the life of the object.
    std::unique_ptr<Monitor> m_monitorState;
    std::vector<std::unique_ptr<Monitor>> m_parked;
    // UI thread only: an Open or Close is waiting for the monitor. The owner's dispatch
    // may run a handler that closes or opens the port again; that nested call is refused.
    bool m_busy = false;
    std::atomic<bool> m_monitorRunning{false};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<std::uint64_t> m_wakeups{0};

    std::mutex m_lock;  // guards m_writeQueue, m_acceptWrites and the monitor's end signal
    std::condition_variable m_monitorEnded;
    std::vector<std::uint8_t> m_writeQueue;
    // False once nothing will send what is queued: the port is gone, a write failed, or
    // the monitor ended on a failure.
    bool m_acceptWrites = false;
};

// ENOTTY when the path is certainly not a serial port (a file or folder by a name that
// is no device's), 0 otherwise. Looks without opening the path.
int TerminalPathProblem(const std::string& path);

}  // namespace tarvik
