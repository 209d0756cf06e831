#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tarvik {

constexpr std::size_t kHidReportSize = 65;  // report ID 0 and 64 bytes
constexpr std::size_t kHidPayloadSize = 64;

constexpr std::uint16_t kReaderVendorId = 0x5689;
constexpr std::uint16_t kReaderProductId = 0x1126;
constexpr std::uint16_t kReaderRelease = 0x0200;
constexpr int kReaderInterface = 1;

enum class DeviceEvent { Arrival, Removal, Other };

// What the USB link asks of its owner.
struct HidOwner {
    // Reader thread: one input report's 64 bytes (a zero byte follows them).
    // Returns only after the UI thread has handled it.
    std::function<void(const std::uint8_t* payload)> onReport;
    // UI thread, optional: called while the UI thread waits for the HID threads to end,
    // so a report being handed over is handled and the two threads never wait on each other.
    std::function<void()> dispatch;
};

// The USB HID link as the dialog logic sees it.
class HidLink {
  public:
    virtual ~HidLink() = default;
    // Searches the attached HID interfaces for the reader and opens it; closes handles
    // left open by an earlier search first. Returns false only when the search was
    // aborted; the outcome is IsOpen().
    virtual bool FindAndOpenReader() = 0;
    virtual bool IsOpen() const = 0;
    // Sends a 65-byte report (ID at byte 0). False when nothing was sent: link closed,
    // or an earlier write still in flight.
    virtual bool WriteHidReport(const std::uint8_t* report) = 0;
    virtual void CloseHidLink() = 0;
    // True when the path equals the stored reader path, ignoring case.
    virtual bool HidPathMatches(const std::string& path) const = 0;
};

}  // namespace tarvik
