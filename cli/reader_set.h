#pragma once

#include <string>
#include <vector>

#include "cli/environment.h"
#include "link/hid_backend.h"

namespace tarvik::cli {

// One reader a command runs on when it runs on several.
struct ReaderRef {
    bool usb = false;
    std::string path;          // serial device or hidraw node
    std::string serialNumber;  // USB, when the device reports one
    // False for a port found in the system's list: without a reader answering on it, it
    // is no reader and is left out of the results.
    bool named = true;
};

// Which readers: those named with --port and --device, or with none named, every USB
// reader and every serial port the system lists.
struct ReaderChoice {
    std::vector<std::string> ports;
    std::vector<std::string> devices;
    bool usbOnly = false;     // --usb
    bool serialOnly = false;  // the command works over the serial link only
};

// Each device appears once, in the order given (a second path to the same device node
// is left out): two threads on one port would take each other's answers.
std::vector<ReaderRef> ChooseReaders(const Environment& env, const ReaderChoice& choice);

// The paths in their order, each device once.
std::vector<std::string> UniqueDevices(const std::vector<std::string>& paths);

// Interfaces of the reader family (vendor, product, interface 1), any version, in
// enumeration order.
std::vector<HidDeviceInfo> UsbReaderInterfaces(const Environment& env);
// The serial ports the system lists, in its order.
std::vector<std::string> ListedSerialPorts(const Environment& env);

// File names for the readers' exported configurations, from their device paths
// ("/dev/ttyUSB0" gives "ttyUSB0.json"); plain names, never hidden, each one different.
std::vector<std::string> ExportNames(const std::vector<ReaderRef>& readers);

// A directory for one file per reader: one that exists, or is made now (one level).
bool PrepareExportDir(const std::string& dir, std::string& problem);

}  // namespace tarvik::cli
