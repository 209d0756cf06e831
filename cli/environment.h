#pragma once

#include <atomic>
#include <chrono>

#include "cli/transport.h"
#include "link/hid_backend.h"
#include "link/report_pacing.h"
#include "link/serial_link.h"
#include "protocol/host_rules.h"

namespace tarvik::cli {

// Everything the tool reaches outside itself; main() fills it with the real links,
// tests with the simulated reader.
struct Environment {
    HidBackend* hid = nullptr;    // nullptr: no USB access
    PortLister* ports = nullptr;  // nullptr: no serial port list
    SerialFactory makeSerial;     // empty: no serial access
    // Pause between the output reports of a frame split over several of them.
    std::chrono::milliseconds usbReportGap = kReportSpacing;
    // Pause between the restore acknowledgement and reading the configuration back.
    std::chrono::milliseconds requeryDelay{kRequeryDelayMs};
    // Set from a signal handler to end `watch`.
    const std::atomic<bool>* stop = nullptr;
};

// What begins each message of the tool.
inline constexpr char kTool[] = "tarvikctl: ";

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;    // the reader refused, or a read-back differs
constexpr int kExitUsage = 2;     // bad arguments, a bad file, or output that could not be written
constexpr int kExitNoReader = 3;  // no reader, port cannot be opened, or no answer in time

}  // namespace tarvik::cli
