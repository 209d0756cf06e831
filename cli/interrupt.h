#pragma once

#include <atomic>

#include "cli/stop_bell.h"

namespace tarvik::cli {

// Ctrl-C (and, where the system has them, a termination request, a hang-up and a
// quit) sets `stop` instead of ending the program, so `watch` closes the port and the
// USB device cleanly; then the returned bell is rung, which ends any wait for the
// reader at once. A broken pipe ends no program: the failed write says it.
// Call it before the program starts any thread: on POSIX systems the signals are
// blocked here and every later thread inherits that.
StopBell& StopOnInterrupt(std::atomic<bool>& stop);

}  // namespace tarvik::cli
