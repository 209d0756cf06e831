#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvik {

// A failed system call of a serial device: the name the "Application Error" box gives
// it, e.g. "ReadFile()", and the errno value nearest to the system's error.
struct DeviceError {
    const char* call = nullptr;
    int error = 0;
    unsigned long systemError = 0;  // the system's own code where it has one (Windows)

    explicit operator bool() const { return call != nullptr; }
};

// Why the monitor's wait ended.
enum class DeviceWake {
    Nothing,       // nothing to do (a spurious wake-up, an operation still running)
    Stop,          // SignalStop
    WriteRequest,  // SignalWrite; the request is taken
    Readable,      // bytes may be waiting: read until Read finds none
    Writable,      // the port can take more, or a started write has finished
    Gone,          // the device went away (unplugged, far side closed)
    Failed,        // waiting itself failed; `error` says how
};

struct DeviceWait {
    DeviceWake wake = DeviceWake::Nothing;
    DeviceError error;
};

// The outcome of a read or write: `count` bytes moved, or none for now (`count` 0 with
// no error and not gone), or an end.
struct DeviceIo {
    std::size_t count = 0;
    bool gone = false;
    DeviceError error;
};

// One serial device of the system, as `SerialPort` drives it. Open, Configure, Purge,
// Close and the signals are used on the UI thread; the monitor calls are made from one
// monitor thread at a time, between BeginMonitor and EndMonitor.
class SerialDevice {
  public:
    SerialDevice() = default;
    virtual ~SerialDevice() = default;
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Opens `path` exclusively if it is a serial port that is free: 0, or the errno value
    // saying why not (ENOTTY: not a serial port, EBUSY: held by another program). Nothing
    // is written to the path, nor anything about it changed, before it is known to be one.
    virtual int Open(const std::string& path) = 0;
    // 9600 8N1 with RTS on, raw both ways, after keeping what the port had. The first
    // step that fails is returned and the later ones skipped.
    virtual DeviceError Configure() = 0;
    // Discards whatever either queue of the port holds.
    virtual void Purge() = 0;
    // Puts back what Configure found and closes the port.
    virtual void Close() = 0;

    // False when the device has no way to wake its monitor.
    virtual bool CanWake() const = 0;
    virtual void SignalStop() = 0;
    virtual void SignalWrite() = 0;
    // Forgets both signals; called once the monitor has ended.
    virtual void ClearSignals() = 0;

    // Monitor thread. A failure of BeginMonitor ends the monitor at once.
    virtual DeviceError BeginMonitor() = 0;
    // Waits for, in this order, a stop, a write request, and the port: received bytes,
    // or room for `out` when the monitor has bytes waiting to go.
    virtual DeviceWait Wait(bool haveOutput) = 0;
    // Reads what is waiting, at most `size` bytes.
    virtual DeviceIo Read(std::uint8_t* buf, std::size_t size) = 0;
    // Sends what the port takes of `data`. A device that sends in the background keeps
    // `data` in use until Wait reports Writable; the next call with the same bytes then
    // returns what was sent. The monitor leaves them in place until then.
    virtual DeviceIo Write(const std::uint8_t* data, std::size_t size) = 0;
    // Ends whatever the system still works on for the monitor, within bounds.
    virtual void EndMonitor() = 0;
};

// ENOTTY when the path is certainly not a serial port (a regular file, FIFO, directory,
// or a device of another kind), ENOENT when it certainly does not exist, 0 otherwise.
// Looks without opening the path.
int TerminalPathProblem(const std::string& path);

}  // namespace tarvik
