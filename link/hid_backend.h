#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "link/hid_link.h"

namespace tarvik {

struct HidDeviceInfo {
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t releaseNumber = 0;
    int interfaceNumber = -1;
    std::string serialNumber{};  // empty when the device reports none
};

// What Write and Read return besides a byte count.
constexpr int kHidGone = -1;         // the device is gone: nothing more will come through it
constexpr int kHidWriteFailed = -2;  // the device is there but did not take the report

// One opened HID interface.
class HidDevice {
  public:
    virtual ~HidDevice() = default;
    // Writes a report whose byte 0 is the report ID. Returns the bytes written,
    // kHidGone or kHidWriteFailed.
    virtual int Write(const std::uint8_t* report, std::size_t size) = 0;
    // Reads one input report without its ID byte into buf. Returns its size, 0 on
    // timeout (also when a signal cut the wait short), kHidGone when the device is gone
    // or can no longer be read.
    virtual int Read(std::uint8_t* buf, std::size_t size, int timeoutMs) = 0;
    // The errno of the last failed call, 0 when there is none to tell.
    virtual int LastError() const { return 0; }
};

// One arrival or removal. `sequence` orders it among the system's device events (see
// HidBackend::EventSequence); 0 when the system gives no order.
struct DeviceChange {
    DeviceEvent event = DeviceEvent::Other;
    std::string path;
    std::uint64_t sequence = 0;
};

// Where HID interfaces come from: hidapi for real readers, the simulated reader in tests.
class HidBackend {
  public:
    using EventCallback = std::function<void(DeviceEvent, const std::string& path)>;
    using ChangeCallback = std::function<void(const DeviceChange&)>;

    virtual ~HidBackend() = default;
    // Every HID interface present, in enumeration order.
    virtual std::vector<HidDeviceInfo> Enumerate() = 0;
    // nullptr when the interface cannot be opened.
    virtual std::unique_ptr<HidDevice> Open(const std::string& path) = 0;
    // The same for a handle that only writes: nothing is ever read from it.
    virtual std::unique_ptr<HidDevice> OpenForWriting(const std::string& path) {
        return Open(path);
    }
    // Why Open(path) found nothing to open, as an errno value: EACCES when this user may
    // not open the interface. 0 when there is nothing more to tell.
    virtual int OpenProblem(const std::string& path) {
        (void)path;
        return 0;
    }
    // The sequence number of the newest device event the system has sent: a change with
    // a sequence up to this one happened before the call. 0 when the system gives none.
    virtual std::uint64_t EventSequence() { return 0; }
    // Arrival and removal of HID interfaces, by path, on a thread of the backend's.
    virtual void StartWatching(EventCallback callback) = 0;
    // The same with each change's sequence, where the backend knows it.
    virtual void StartWatchingChanges(ChangeCallback callback) {
        StartWatching([callback = std::move(callback)](DeviceEvent event, const std::string& path) {
            callback(DeviceChange{event, path, 0});
        });
    }
    virtual void StopWatching() = 0;
};

}  // namespace tarvik
