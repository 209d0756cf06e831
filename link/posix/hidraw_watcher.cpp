#include "link/posix/hidraw_watcher.h"

#include <libudev.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace tarvik {

HidrawWatcher::HidrawWatcher(HidBackend::EventCallback callback) : m_callback(std::move(callback)) {
    m_udev = udev_new();
    if (m_udev == nullptr || !m_stop.Valid()) {
        return;
    }
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (m_monitor == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(m_monitor) < 0) {
        return;
    }
    m_thread = std::thread(&HidrawWatcher::Loop, this);
}

HidrawWatcher::~HidrawWatcher() {
    if (m_thread.joinable()) {
        m_stop.Signal();
        m_thread.join();
    }
    if (m_monitor != nullptr) {
        udev_monitor_unref(m_monitor);
    }
    if (m_udev != nullptr) {
        udev_unref(m_udev);
    }
}

void HidrawWatcher::Loop() {
    for (;;) {
        pollfd fds[2] = {{m_stop.Fd(), POLLIN, 0}, {udev_monitor_get_fd(m_monitor), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            return;
        }
        if ((fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            return;  // the monitor socket is unusable; stop rather than spin
        }
        if ((fds[1].revents & POLLIN) == 0) {
            continue;
        }
        udev_device* dev = udev_monitor_receive_device(m_monitor);
        if (dev == nullptr) {
            continue;
        }
        const char* action = udev_device_get_action(dev);
        const char* node = udev_device_get_devnode(dev);
        if (action != nullptr && node != nullptr && m_callback) {
            if (std::strcmp(action, "add") == 0) {
                m_callback(DeviceEvent::Arrival, node);
            } else if (std::strcmp(action, "remove") == 0) {
                m_callback(DeviceEvent::Removal, node);
            }
        }
        udev_device_unref(dev);
    }
}

}  // namespace tarvik
