#pragma once

#include <atomic>

namespace tarvik::cli {

// Ctrl-C (and, where the system has it, a termination request) sets `stop` instead of
// ending the program, so `watch` closes the port and the USB device cleanly.
void StopOnInterrupt(std::atomic<bool>& stop);

}  // namespace tarvik::cli
