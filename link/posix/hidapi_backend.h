#pragma once

#include <memory>
#include <string>
#include <vector>

#include "link/hid_backend.h"

namespace tarvik {

class HidrawWatcher;

// HID interfaces through hidapi's hidraw backend; arrival and removal of hidraw nodes
// through a udev monitor on a thread of its own.
class HidApiBackend : public HidBackend {
  public:
    HidApiBackend();
    ~HidApiBackend() override;

    std::vector<HidDeviceInfo> Enumerate() override;
    std::unique_ptr<HidDevice> Open(const std::string& path) override;
    // The callback runs on the watcher thread and must not wait for the UI thread:
    // StopWatching joins that thread. Without a udev monitor there are no events.
    void StartWatching(EventCallback callback) override;
    void StopWatching() override;

  private:
    bool m_initialised = false;
    std::unique_ptr<HidrawWatcher> m_watcher;
};

}  // namespace tarvik
