#pragma once

#include <string>
#include <vector>

#include "link/serial_link.h"

namespace tarvik {

// Lists the serial ports to probe: the tty devices udev knows with a parent device
// (real ports, not virtual consoles), in natural order (ttyS2 before ttyS10); or, when
// paths were given at construction, exactly those in the order given.
class UdevPortLister : public PortLister {
  public:
    UdevPortLister() = default;
    explicit UdevPortLister(std::vector<std::string> fixedPorts);

    int ListComPorts(ComPortList& list) override;

  private:
    std::vector<std::string> fixedPorts_;
};

// Writes entries into slots 0.. (at most kComPortSlots; later ones are ignored), leaves
// the other slots as they are and returns the number written plus one.
int FillPortList(const std::vector<std::string>& entries, ComPortList& list);

// The devnode paths of udev's tty devices that have a parent, naturally sorted. False
// when udev cannot be asked.
bool EnumerateSerialDevices(std::vector<std::string>& paths);

// Orders "ttyS2" before "ttyS10": runs of digits compare by value.
bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace tarvik
