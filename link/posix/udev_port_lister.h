#pragma once

#include <string>
#include <vector>

#include "link/serial_link.h"

namespace tarvik {

// Lists the serial ports to probe: the tty devices udev knows with a parent device
// (real ports, not virtual consoles) and a UART behind them, in natural order (ttyS2
// before ttyS10); or, when paths were given at construction, exactly those in the
// order given.
class UdevPortLister : public PortLister {
  public:
    UdevPortLister() = default;
    explicit UdevPortLister(std::vector<std::string> fixedPorts);

    int ListComPorts(ComPortList& list) override;

  private:
    std::vector<std::string> m_fixedPorts;
};

// Writes entries into slots 0.. (at most kComPortSlots; later ones are ignored), leaves
// the other slots as they are and returns the number written plus one.
int FillPortList(const std::vector<std::string>& entries, ComPortList& list);

// What the system tells about one tty device.
struct TtyDevice {
    std::string devnode;
    bool hasParent = false;
    // The UART type its driver reports (the `type` attribute, or TIOCGSERIAL); 0 is an
    // unknown UART, -1 a driver that reports none (USB adapters, modems).
    int uartType = -1;
};

// The ports worth probing: devices with a node and a parent whose UART is not unknown,
// naturally sorted. A PC's serial driver registers a line for every possible port,
// with or without a UART behind it.
std::vector<std::string> SelectSerialPorts(const std::vector<TtyDevice>& devices);

// The ports udev knows, as SelectSerialPorts picks them. False when udev cannot be asked.
bool EnumerateSerialDevices(std::vector<std::string>& paths);

// Orders "ttyS2" before "ttyS10": runs of digits compare by value.
bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace tarvik
