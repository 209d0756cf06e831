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

#include "link/serial_device.h"
#include "link/serial_link.h"

namespace tarvik {

// Bytes a write request may leave waiting for the port; a port that takes nothing for
// this long has stopped, and later requests are dropped until it takes some again.
constexpr std::size_t kMaxPendingWrite = 64 * 1024;

// One serial port at 9600 8N1 with RTS on, opened exclusively, and its monitor thread,
// over the system's device. Open, StartMonitor, Write and Close are called on the UI
// thread; the monitor thread sends queued writes and hands what each read returned to
// the owner in one call. The port's line settings are put back as they were found when
// it is closed. Failures reach the owner as errno values on every system.
class SerialPort : public SerialLink {
  public:
    SerialPort(SerialOwner owner, std::unique_ptr<SerialDevice> device);
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    bool Open(const std::string& path) override;
    // ENOTTY for what is not a serial port, ENOENT for one that is not there, EBUSY for
    // one another program holds; 0 after a successful Open.
    int OpenError() const override { return m_openError; }
    void StartMonitor() override;
    void Write(const std::uint8_t* data, std::size_t size) override;
    void Close() override;

    bool IsOpen() const { return m_open; }
    bool MonitorRunning() const { return m_monitorRunning.load(); }
    // Number of times the monitor has woken from its wait; lets tests see it sleep.
    std::uint64_t MonitorWakeups() const { return m_wakeups.load(); }

  private:
    enum class ReadOutcome { More, Stopped, Vanished, Failed };

    void ReportError(PortStep step, const DeviceError& error);
    // Stops the monitor and closes the device; refused while another Open or Close waits.
    bool Shut();
    void StopMonitor();
    struct MonitorState;

    void MonitorLoop();
    void HandleWake(const DeviceWait& wait, MonitorState& state);
    // Sends what is queued, or drops it once the port is gone or a write failed.
    void Send(MonitorState& state);
    // Lets the device go and tells Open or Close that the monitor has ended.
    void EndMonitor(bool failed);
    // Sends what is waiting, taking more from the queue as the port accepts it.
    // Returns false when the write failed or the port went away (`gone` then set).
    bool SendPending(std::vector<std::uint8_t>& out, std::size_t& sent, bool& gone);
    ReadOutcome DrainInput();
    void DropQueued();

    SerialOwner m_owner;
    std::unique_ptr<SerialDevice> m_device;
    bool m_open = false;
    int m_openError = 0;
    int m_portNumber = 0;
    std::string m_path;
    std::thread m_monitor;
    // UI thread only: Open or Close is waiting for the monitor. The owner's dispatch may
    // run a handler that closes or opens the port again; that nested call must not touch it.
    bool m_waiting = false;
    std::atomic<bool> m_monitorRunning{false};
    std::atomic<bool> m_stopRequested{false};
    // Set when the monitor ended on a failure: nothing will send what is queued.
    std::atomic<bool> m_monitorFailed{false};
    std::atomic<std::uint64_t> m_wakeups{0};

    std::mutex m_lock;  // guards m_writeQueue and the monitor's end signal
    std::condition_variable m_monitorEnded;
    std::vector<std::uint8_t> m_writeQueue;
};

}  // namespace tarvik
