#pragma once

#include <string>

namespace tarvik {

// The name the system opens a port by: "COM12" and "com12" become "\\.\COM12", which also
// reaches ports numbered above 9; a name already in that form is kept.
std::string ComDeviceName(const std::string& path);

// Whether a path names a device rather than a file: one in the device namespace
// ("\\.\..."), or whose last part is a name the system keeps for a device, in any folder
// and with any extension ("NUL", "con.json", "COM3", "LPT1"). Opening such a path can
// wait or act on the device.
bool IsDeviceName(const std::string& path);

}  // namespace tarvik
