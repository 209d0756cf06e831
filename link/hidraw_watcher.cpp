#include "link/hidraw_watcher.h"

#include <libudev.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace tarvik {

HidrawWatcher::HidrawWatcher(HidBackend::EventCallback callback) : callback_(std::move(callback)) {
    udev_ = udev_new();
    if (udev_ == nullptr || !stop_.Valid()) {
        return;
    }
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_ == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
        return;
    }
    thread_ = std::thread(&HidrawWatcher::Loop, this);
}

HidrawWatcher::~HidrawWatcher() {
    if (thread_.joinable()) {
        stop_.Signal();
        thread_.join();
    }
    if (monitor_ != nullptr) {
        udev_monitor_unref(monitor_);
    }
    if (udev_ != nullptr) {
        udev_unref(udev_);
    }
}

void HidrawWatcher::Loop() {
    for (;;) {
        pollfd fds[2] = {{stop_.Fd(), POLLIN, 0}, {udev_monitor_get_fd(monitor_), POLLIN, 0}};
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
        udev_device* dev = udev_monitor_receive_device(monitor_);
        if (dev == nullptr) {
            continue;
        }
        const char* action = udev_device_get_action(dev);
        const char* node = udev_device_get_devnode(dev);
        if (action != nullptr && node != nullptr && callback_) {
            if (std::strcmp(action, "add") == 0) {
                callback_(DeviceEvent::Arrival, node);
            } else if (std::strcmp(action, "remove") == 0) {
                callback_(DeviceEvent::Removal, node);
            }
        }
        udev_device_unref(dev);
    }
}

}  // namespace tarvik
