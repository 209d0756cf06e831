#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tarvik {

constexpr std::size_t kHidReportSize = 65;  // report ID 0 and 64 bytes
constexpr std::size_t kHidPayloadSize = 64;

enum class DeviceEvent { Arrival, Removal, Other };

// What the USB link asks of its owner. `linkGeneration` names the link a report or a
// failure came from (see HidLink::LinkGeneration): by the time the UI thread handles
// it, that link may have been closed or replaced.
struct HidOwner {
    // Reader thread: one input report's 64 bytes (a zero byte follows them).
    // Returns only after the UI thread has handled it.
    std::function<void(const std::uint8_t* payload, unsigned linkGeneration)> onReport;
    // UI thread, optional: called while the UI thread waits for the HID threads to end,
    // so a report being handed over is handled and the two threads never wait on each other.
    std::function<void()> dispatch;
    // Reader thread, optional: the open link's reads fail because the device is gone.
    // Told once per link; must not wait for the UI thread.
    std::function<void(unsigned linkGeneration)> onGone;
    // Write thread, optional: a report the device did not take, as the text of an
    // "Application Error" box. Told once per link, and not for a device that is going
    // away; must not wait for the UI thread.
    std::function<void(unsigned linkGeneration, const std::string& text)> onError;
    // Lister thread, optional: the list of a search is ready; the UI thread then calls
    // HidLink::FinishSearch. Must not wait for the UI thread. Without it a search lists
    // the interfaces on the caller's thread.
    std::function<void()> onSearchListed;
};

// The USB HID link as the dialog logic sees it.
class HidLink {
  public:
    virtual ~HidLink() = default;
    // Searches the attached HID interfaces for the reader and opens it; closes handles
    // left open by an earlier search first. True when the search is done: the outcome is
    // IsOpen(). False when the list is being made on a worker thread: the owner is told
    // when it is ready, and FinishSearch then opens the reader.
    virtual bool FindAndOpenReader() = 0;
    // UI thread, once the owner was told a list is ready: opens the reader from it. True
    // when this ended the newest search (the outcome is IsOpen()); false when the link was
    // closed or searched again meanwhile.
    virtual bool FinishSearch() { return false; }
    virtual bool IsOpen() const = 0;
    // Changes whenever the link is closed or searched again; while IsOpen(), a report
    // or failure carrying this value comes from the link that is open now.
    virtual unsigned LinkGeneration() const = 0;
    // Queues a 65-byte report (ID at byte 0) and returns at once. False when nothing was
    // sent: link closed, or an earlier write still in flight.
    virtual bool WriteHidReport(const std::uint8_t* report) = 0;
    // Returns within one read timeout, whatever the device does with a write in flight.
    virtual void CloseHidLink() = 0;
    // True when the path equals the stored reader path, ignoring case.
    virtual bool HidPathMatches(const std::string& path) const = 0;
    // When the last search found the reader but could not open it: why, as an errno value
    // (EACCES or EPERM: this user may not open it); the link is then closed. 0 otherwise.
    virtual int OpenError() const { return 0; }
    // The device event sequence current when the open link was opened: a removal with a
    // sequence up to this one was of an earlier device. 0 when unknown.
    virtual std::uint64_t OpenedAtSequence() const { return 0; }
};

}  // namespace tarvik
