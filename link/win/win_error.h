#pragma once

#include <string>

namespace tarvik {

// The system's text for a Win32 error code, without its trailing line break; the code in
// hex when the system has no text for it.
std::string SystemErrorText(unsigned long code);

// Errors with which the system fails calls on a port whose device has gone away
// (a USB adapter pulled out) or on a handle it has already closed.
bool IsPortGoneError(unsigned long code);

}  // namespace tarvik
