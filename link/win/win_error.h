#pragma once

namespace tarvik {

// Errors with which the system fails calls on a port whose device has gone away
// (a USB adapter pulled out) or on a handle it has already closed.
bool IsPortGoneError(unsigned long code);

// The errno value nearest to a Win32 error code, for the links' owners, which speak
// errno on every system: EIO for a failure with no nearer one. Only values the C
// library has words for are used.
int ErrnoFromSystemError(unsigned long code);

}  // namespace tarvik
