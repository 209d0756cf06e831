#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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

// Where HID interfaces come from: hidapi for real readers, the simulated reader in tests.
class HidBackend {
  public:
    using EventCallback = std::function<void(DeviceEvent, const std::string& path)>;

    virtual ~HidBackend() = default;
    // Every HID interface present, in enumeration order.
    virtual std::vector<HidDeviceInfo> Enumerate() = 0;
    // nullptr when the interface cannot be opened.
    virtual std::unique_ptr<HidDevice> Open(const std::string& path) = 0;
    // The same for a handle that only writes: nothing is ever read from it.
    virtual std::unique_ptr<HidDevice> OpenForWriting(const std::string& path) {
        return Open(path);
    }
    // Arrival and removal of HID interfaces, by path, on a thread of the backend's.
    virtual void StartWatching(EventCallback callback) = 0;
    virtual void StopWatching() = 0;
};

}  // namespace tarvik
