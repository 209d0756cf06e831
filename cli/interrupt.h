#pragma once

#include <atomic>

namespace tarvik::cli {

// Ctrl-C (and, where the system has them, a termination request, a hang-up and a
// quit) sets `stop` instead of ending the program, so `watch` closes the port and the
// USB device cleanly. A broken pipe ends no program: the failed write says it.
void StopOnInterrupt(std::atomic<bool>& stop);

}  // namespace tarvik::cli
