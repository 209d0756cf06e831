#pragma once

#include <cstddef>
#include <string>

namespace tarvik {

// The "Application Error" text is kept within the size the reader's tools have always
// used for it (a 200-byte buffer with its terminator); longer texts are cut.
constexpr std::size_t kPortErrorMaxChars = 199;

// "WARNING:  <call> Failed with the following error: \n<system text>\nPort: <n>\n",
// cut to kPortErrorMaxChars bytes without splitting a UTF-8 sequence.
std::string ComposePortError(const std::string& callName, const std::string& systemText,
                             int portNumber);

// The number formed by the trailing digits of a device path ("/dev/ttyUSB3" -> 3), or 0
// when there are none or they do not fit an int.
int PortNumberFromPath(const std::string& path);

// The group whose members may open the device node at `path`: its owning group, or
// "dialout" when that is root's or the node cannot be looked at. Empty on a system
// without device groups (Windows).
std::string DeviceGroupName(const std::string& path);

}  // namespace tarvik
