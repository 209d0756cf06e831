#pragma once

#include <memory>
#include <string>
#include <vector>

#include "link/hid_backend.h"

namespace tarvik {

class DeviceChangeWatcher;

// HID interfaces through the system's device setup and HID calls; arrival and removal
// of HID interfaces through device notifications to a hidden window on a thread of its
// own.
class WinHidBackend : public HidBackend {
  public:
    WinHidBackend();
    ~WinHidBackend() override;

    std::vector<HidDeviceInfo> Enumerate() override;
    std::unique_ptr<HidDevice> Open(const std::string& path) override;
    // The callback runs on the watcher thread and must not wait for the UI thread:
    // StopWatching joins that thread.
    void StartWatching(EventCallback callback) override;
    void StopWatching() override;

  private:
    std::unique_ptr<DeviceChangeWatcher> m_watcher;
};

// The USB interface number in a HID interface path ("...&mi_01#..." -> 1): two hex
// digits after the first "mi_" that is not at the start. -1 when there is none. The test
// is case-sensitive, as the system's paths are in lower case.
int InterfaceNumberFromPath(const std::string& path);

}  // namespace tarvik
