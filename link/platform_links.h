#pragma once

// The real links of the system the program is built for: `SerialPort`,
// `PlatformPortLister` and `PlatformHidBackend`.
#ifdef _WIN32
#include "link/win/hid_backend_win.h"
#include "link/win/port_list_win.h"
#include "link/win/serial_port_win.h"

namespace tarvik {
using PlatformPortLister = RegistryPortLister;
using PlatformHidBackend = WinHidBackend;
}  // namespace tarvik
#else
#include "link/hidapi_backend.h"
#include "link/serial_port.h"
#include "link/udev_port_lister.h"

namespace tarvik {
using PlatformPortLister = UdevPortLister;
using PlatformHidBackend = HidApiBackend;
}  // namespace tarvik
#endif
