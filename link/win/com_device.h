#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/serial_device.h"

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

// A COM port opened exclusively with overlapped I/O; the monitor waits for the stop and
// write events, the port's line events and a started write. Ports are named "COM3" (or
// "\\.\COM3"). Errors are given as the errno value nearest to the system's.
class ComDevice : public SerialDevice {
  public:
    explicit ComDevice(PortCalls calls = {});
    ~ComDevice() override;

    // The monitor thread's calls; every overlapped operation is started by it.
    DeviceError BeginMonitor() override;
    DeviceWait Wait(bool haveOutput) override;
    DeviceIo Read(std::uint8_t* buf, std::size_t size) override;
    DeviceIo Write(const std::uint8_t* data, std::size_t size) override;
    void EndMonitor() override;

    bool CanWake() const override { return m_stopEvent != nullptr && m_writeEvent != nullptr; }
    void SignalStop() override;
    void SignalWrite() override;
    void ClearSignals() override;

    int Open(const std::string& path) override;
    DeviceError Configure() override;
    void Purge() override;
    void Close() override;

  private:
    struct LineState;
    struct Records;  // what the system's operations of one monitor refer to

    // A failed call: a port that has gone away goes quiet, anything else is an error.
    DeviceWait WaitFailed(const char* callName, unsigned long error);
    DeviceIo IoFailed(const char* callName, unsigned long error);
    void ArmLineWait(DeviceWait& failure);
    DeviceWait LookAtLine(bool signalled);
    DeviceWait WriteCompleted();
    // Waits, bounded, for a started operation to finish. False when it did not.
    bool Settle(void* overlapped, unsigned long& transferred);

    PortCalls m_calls;
    void* m_port = nullptr;              // the port's HANDLE; nullptr when closed
    std::unique_ptr<LineState> m_saved;  // what the port had before Open, put back at Close
    void* m_stopEvent = nullptr;
    void* m_writeEvent = nullptr;
    // The last monitor's records stay until the port is closed: the system may finish a
    // cancelled operation only then. Records of operations that never finished are kept
    // for the life of the object.
    std::unique_ptr<Records> m_rec;
    std::vector<std::unique_ptr<Records>> m_parked;
};

}  // namespace tarvik
