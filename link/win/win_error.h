#pragma once

#include <string>

namespace tarvik {

// Errors with which the system fails calls on a port whose device has gone away
// (a USB adapter pulled out) or on a handle it has already closed.
bool IsPortGoneError(unsigned long code);

// The errno value nearest to a Win32 error code, for the links' owners, which speak
// errno on every system: EIO for a failure with no nearer one. Only values the C
// library has words for are used.
int ErrnoFromSystemError(unsigned long code);

// The system's own text for a Win32 error code, in the user's language, without the
// line break it ends in; empty when the system has none.
std::string SystemErrorText(unsigned long code);

}  // namespace tarvik
