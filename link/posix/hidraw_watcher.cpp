#include "link/posix/hidraw_watcher.h"

#include <libudev.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

namespace tarvik {

namespace {

class UdevHidrawMonitor : public HidrawMonitor {
  public:
    UdevHidrawMonitor() : m_udev(udev_new()) {}
    ~UdevHidrawMonitor() override {
        Release();
        if (m_udev != nullptr) {
            udev_unref(m_udev);
        }
    }
    UdevHidrawMonitor(const UdevHidrawMonitor&) = delete;
    UdevHidrawMonitor& operator=(const UdevHidrawMonitor&) = delete;

    bool Open() override {
        Release();
        if (m_udev == nullptr) {
            return false;
        }
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
        if (m_monitor == nullptr) {
            return false;
        }
        // Room for a burst of events (a hub with many devices plugged in at once); the
        // kernel may grant less, which only makes a recovery likelier.
        udev_monitor_set_receive_buffer_size(m_monitor, 1024 * 1024);
        if (udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr) < 0 ||
            udev_monitor_enable_receiving(m_monitor) < 0) {
            Release();
            return false;
        }
        return true;
    }

    int Fd() const override { return m_monitor != nullptr ? udev_monitor_get_fd(m_monitor) : -1; }

    bool Receive(DeviceChange& change) override {
        udev_device* dev = m_monitor != nullptr ? udev_monitor_receive_device(m_monitor) : nullptr;
        if (dev == nullptr) {
            return false;
        }
        const char* action = udev_device_get_action(dev);
        const char* node = udev_device_get_devnode(dev);
        bool known = action != nullptr && node != nullptr;
        if (known && std::strcmp(action, "add") == 0) {
            change.event = DeviceEvent::Arrival;
        } else if (known && std::strcmp(action, "remove") == 0) {
            change.event = DeviceEvent::Removal;
        } else {
            known = false;
        }
        if (known) {
            change.path = node;
            change.sequence = udev_device_get_seqnum(dev);
        }
        udev_device_unref(dev);
        return known;
    }

    std::vector<std::string> Present() override {
        std::vector<std::string> nodes;
        udev_enumerate* e = m_udev != nullptr ? udev_enumerate_new(m_udev) : nullptr;
        if (e == nullptr) {
            return nodes;
        }
        if (udev_enumerate_add_match_subsystem(e, "hidraw") == 0 &&
            udev_enumerate_scan_devices(e) == 0) {
            udev_list_entry* entry = nullptr;
            udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
                udev_device* dev =
                    udev_device_new_from_syspath(m_udev, udev_list_entry_get_name(entry));
                if (dev == nullptr) {
                    continue;
                }
                if (const char* node = udev_device_get_devnode(dev)) {
                    nodes.emplace_back(node);
                }
                udev_device_unref(dev);
            }
        }
        udev_enumerate_unref(e);
        return nodes;
    }

    std::uint64_t Sequence() override { return KernelEventSequence(); }

  private:
    void Release() {
        if (m_monitor != nullptr) {
            udev_monitor_unref(m_monitor);
            m_monitor = nullptr;
        }
    }

    udev* m_udev;
    udev_monitor* m_monitor = nullptr;
};

}  // namespace

std::unique_ptr<HidrawMonitor> MakeUdevHidrawMonitor() {
    return std::make_unique<UdevHidrawMonitor>();
}

std::uint64_t KernelEventSequence() {
    std::ifstream in("/sys/kernel/uevent_seqnum");
    std::uint64_t sequence = 0;
    if (!(in >> sequence)) {
        return 0;
    }
    return sequence;
}

HidrawWatcher::HidrawWatcher(HidBackend::ChangeCallback callback,
                             std::unique_ptr<HidrawMonitor> monitor)
    : m_callback(std::move(callback)), m_monitor(std::move(monitor)) {
    if (!m_monitor || !m_stop.Valid() || !m_monitor->Open()) {
        return;
    }
    // Known before the first event, so that a recovery can tell what went away.
    for (std::string& node : m_monitor->Present()) {
        m_known.insert(std::move(node));
    }
    m_thread = std::thread(&HidrawWatcher::Loop, this);
}

HidrawWatcher::~HidrawWatcher() {
    if (m_thread.joinable()) {
        m_stop.Signal();
        m_thread.join();
    }
}

void HidrawWatcher::Tell(const DeviceChange& change) {
    if (change.event == DeviceEvent::Arrival) {
        m_known.insert(change.path);
    } else if (change.event == DeviceEvent::Removal) {
        m_known.erase(change.path);
    }
    if (m_callback) {
        m_callback(change);
    }
}

void HidrawWatcher::Loop() {
    for (;;) {
        pollfd fds[2] = {{m_stop.Fd(), POLLIN, 0}, {m_monitor->Fd(), POLLIN, 0}};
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
            // An overrun monitor socket has lost events and stays unusable.
            if (!Recover()) {
                return;
            }
            continue;
        }
        DeviceChange change;
        if ((fds[1].revents & POLLIN) != 0 && m_monitor->Receive(change)) {
            Tell(change);
        }
    }
}

bool HidrawWatcher::Recover() {
    while (!m_monitor->Open()) {
        pollfd stop = {m_stop.Fd(), POLLIN, 0};
        if (poll(&stop, 1, kReopenDelayMs) > 0) {
            return false;
        }
    }
    // Whatever changed while the monitor was deaf happened before this point.
    const std::uint64_t sequence = m_monitor->Sequence();
    const std::vector<std::string> present = m_monitor->Present();
    const std::set<std::string> now(present.begin(), present.end());
    const std::set<std::string> before = m_known;
    for (const std::string& node : before) {
        if (now.count(node) == 0) {
            Tell(DeviceChange{DeviceEvent::Removal, node, sequence});
        }
    }
    for (const std::string& node : now) {
        if (before.count(node) == 0) {
            Tell(DeviceChange{DeviceEvent::Arrival, node, sequence});
        }
    }
    return true;
}

}  // namespace tarvik
