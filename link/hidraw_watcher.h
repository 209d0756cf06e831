#pragma once

#include <thread>

#include "link/event_fd.h"
#include "link/hid_backend.h"

struct udev;
struct udev_monitor;

namespace tarvik {

// Reports hidraw nodes that appear ("add") or disappear ("remove") by devnode path.
class HidrawWatcher {
  public:
    explicit HidrawWatcher(HidBackend::EventCallback callback);
    ~HidrawWatcher();
    HidrawWatcher(const HidrawWatcher&) = delete;
    HidrawWatcher& operator=(const HidrawWatcher&) = delete;

    // False when udev's monitor could not be set up; nothing will be reported then.
    bool Running() const { return thread_.joinable(); }

  private:
    void Loop();

    HidBackend::EventCallback callback_;
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    EventFd stop_;
    std::thread thread_;
};

}  // namespace tarvik
