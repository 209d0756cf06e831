/*
 * Finds the serial ports to probe through udev. Each tty device is described by its node, whether
 * it has a parent device, and its UART type, taken from the `type` attribute or, for lines of the
 * PC serial driver without one, from TIOCGSERIAL. SelectSerialPorts then filters and naturally
 * sorts the descriptions. UdevPortLister uses the fixed paths when it has any, otherwise the
 * enumeration, and FillPortList copies the result into the slots.
 */
#include "link/posix/udev_port_lister.h"

#include <fcntl.h>
#include <libudev.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tarvik {

namespace {

// The UART type of a line of the PC serial driver on a kernel that does not show it as
// an attribute. A line without a UART refuses to open with EIO.
int AskUartType(const char* devnode) {
    // O_NONBLOCK keeps the open from waiting on the line, and O_NOCTTY keeps it from becoming the
    // controlling terminal.
    const int fd = open(devnode, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // EIO yields PORT_UNKNOWN, which SelectSerialPorts drops. Any other open failure gives -1,
        // and such a device is kept.
        return errno == EIO ? PORT_UNKNOWN : -1;
    }
    serial_struct info{};
    // A failed ioctl also gives -1, so the line is still listed.
    const int type = ioctl(fd, TIOCGSERIAL, &info) == 0 ? info.type : -1;
    close(fd);
    return type;
}

bool IsPcSerialLine(udev_device* parent) {
    const char* driver = parent != nullptr ? udev_device_get_driver(parent) : nullptr;
    return driver != nullptr && std::strcmp(driver, "serial8250") == 0;
}

TtyDevice Describe(udev_device* dev) {
    TtyDevice d;
    const char* node = udev_device_get_devnode(dev);
    d.devnode = node != nullptr ? node : "";
    // Virtual terminals and pseudo-terminals have no parent device.
    udev_device* parent = udev_device_get_parent(dev);
    d.hasParent = parent != nullptr;
    if (const char* type = udev_device_get_sysattr_value(dev, "type")) {
        char* end = nullptr;
        const long value = std::strtol(type, &end, 10);
        // When the attribute starts with no digits, uartType stays -1 and the device is kept.
        if (end != type) {
            d.uartType = static_cast<int>(value);
        }
    } else if (node != nullptr && IsPcSerialLine(parent)) {
        d.uartType = AskUartType(node);
    }
    return d;
}

}  // namespace

UdevPortLister::UdevPortLister(std::vector<std::string> fixedPorts)
    : m_fixedPorts(std::move(fixedPorts)) {}

int UdevPortLister::ListComPorts(ComPortList& list) {
    if (!m_fixedPorts.empty()) {
        return FillPortList(m_fixedPorts, list);
    }
    std::vector<std::string> paths;
    if (!EnumerateSerialDevices(paths)) {
        return 0;
    }
    return FillPortList(paths, list);
}

int FillPortList(const std::vector<std::string>& entries, ComPortList& list) {
    // Entries beyond the list's slots are dropped. The result is the count plus one: 3 paths give
    // 4 and no paths give 1, which is never the 0 that means failure.
    const std::size_t count = std::min(entries.size(), list.size());
    for (std::size_t i = 0; i < count; ++i) {
        list[i] = entries[i];
    }
    return static_cast<int>(count) + 1;
}

bool EnumerateSerialDevices(std::vector<std::string>& paths) {
    udev* u = udev_new();
    if (u == nullptr) {
        return false;
    }
    udev_enumerate* e = udev_enumerate_new(u);
    // The && chain stops at the first failing step, and the enumerate handle is still released
    // below.
    bool ok = e != nullptr && udev_enumerate_add_match_subsystem(e, "tty") >= 0 &&
              udev_enumerate_scan_devices(e) >= 0;
    std::vector<TtyDevice> devices;
    if (ok) {
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
            // A device that cannot be built from its syspath is skipped rather than ending the
            // listing.
            udev_device* dev = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
            if (dev == nullptr) {
                continue;
            }
            devices.push_back(Describe(dev));
            udev_device_unref(dev);
        }
        // `paths` is assigned only on success and is left untouched otherwise.
        paths = SelectSerialPorts(devices);
    }
    if (e != nullptr) {
        udev_enumerate_unref(e);
    }
    udev_unref(u);
    return ok;
}

std::vector<std::string> SelectSerialPorts(const std::vector<TtyDevice>& devices) {
    std::vector<std::string> paths;
    for (const TtyDevice& d : devices) {
        if (!d.devnode.empty() && d.hasParent && d.uartType != PORT_UNKNOWN) {
            paths.push_back(d.devnode);
        }
    }
    std::sort(paths.begin(), paths.end(), NaturalLess);
    return paths;
}

bool NaturalLess(const std::string& a, const std::string& b) {
    auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t ie = i;
            std::size_t je = j;
            while (ie < a.size() && isDigit(a[ie])) {
                ++ie;
            }
            while (je < b.size() && isDigit(b[je])) {
                ++je;
            }
            // Compare by value: skip leading zeros, then longer is larger.
            std::size_t is = i;
            std::size_t js = j;
            // Leading zeros are skipped, but the last digit of a run is always kept, so "000"
            // compares as "0".
            while (is + 1 < ie && a[is] == '0') {
                ++is;
            }
            while (js + 1 < je && b[js] == '0') {
                ++js;
            }
            // For "ttyS2" against "ttyS10", the runs "2" and "10" have lengths 1 and 2, so the
            // shorter run, and with it "ttyS2", comes first.
            if (ie - is != je - js) {
                return ie - is < je - js;
            }
            // Runs of equal length without leading zeros compare by value when compared as text.
            const int c = a.compare(is, ie - is, b, js, je - js);
            if (c != 0) {
                return c < 0;
            }
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) {
                // Bytes are compared as unsigned so that characters above 127 sort after ASCII.
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            }
            ++i;
            ++j;
        }
    }
    // When one name is a prefix of the other after the loop, the one with fewer characters left
    // sorts first.
    if (a.size() - i != b.size() - j) {
        return a.size() - i < b.size() - j;
    }
    return a < b;  // equal by value ("01" vs "1"): keep a strict, total order
}

}  // namespace tarvik
