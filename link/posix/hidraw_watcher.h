#pragma once

#include <thread>

#include "link/hid_backend.h"
#include "link/posix/event_fd.h"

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
    bool Running() const { return m_thread.joinable(); }

  private:
    void Loop();

    HidBackend::EventCallback m_callback;
    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    EventFd m_stop;
    std::thread m_thread;
};

}  // namespace tarvik
