#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tarvik {

constexpr std::size_t kComPortSlots = 256;
// Device paths of the serial ports to probe; slots past the last entry keep what
// an earlier listing put there, and an empty slot fails to open.
using ComPortList = std::array<std::string, kComPortSlots>;

// Which part of the port's work a failed call belonged to.
enum class PortStep { Setup, Read, Write };

// A failed port call, for the owner to put in its own words.
struct PortFailure {
    PortStep step = PortStep::Setup;
    std::string call;  // the name the "Application Error" box gives it, e.g. "ReadFile()"
    int error = 0;     // errno
    std::string path;
    int portNumber = 0;
    // The system's own error code where it has one (Windows), for the text the system
    // gives it; 0 otherwise.
    unsigned long systemError = 0;
};

// What a serial port asks of its owner.
struct SerialOwner {
    // Monitor thread: the bytes one read returned, in the order received. Returns only
    // after the UI thread has handled them; the bytes stay valid until then.
    std::function<void(const std::uint8_t* bytes, std::size_t size)> onBytes;
    // Any thread: a failed port call.
    std::function<void(const PortFailure& failure)> onError;
    // UI thread: called while the UI thread waits for the monitor thread, so pending
    // hand-overs are handled and the two threads never wait on each other.
    std::function<void()> dispatch;
};

// The serial link as the dialog logic sees it.
class SerialLink {
  public:
    virtual ~SerialLink() = default;
    // Opens the port exclusively at 9600 8N1, RTS on. False when it cannot be opened
    // (nothing is shown), also when the path is not a terminal; true also when a later
    // configuration step failed and was reported.
    virtual bool Open(const std::string& path) = 0;
    // Why the last Open returned false, as an errno value: ENOTTY when the path is not a
    // terminal, EBUSY when another program holds it. 0 after a successful Open.
    virtual int OpenError() const { return 0; }
    virtual void StartMonitor() = 0;
    // Queues the bytes; the monitor thread sends them whole and in order.
    virtual void Write(const std::uint8_t* data, std::size_t size) = 0;
    // Stops the monitor and closes the port; safe on a port that was never opened.
    virtual void Close() = 0;
};

class PortLister {
  public:
    virtual ~PortLister() = default;
    // Refills the list from slot 0 and returns the number of entries plus one, or 0
    // when nothing can be listed (the list is then untouched).
    virtual int ListComPorts(ComPortList& list) = 0;
};

}  // namespace tarvik
