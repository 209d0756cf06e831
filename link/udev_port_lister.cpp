/*
 * Lists the serial ports to probe, taken either from the paths fixed at construction or from
 * udev's tty devices that have a parent. ListComPorts picks the source, EnumerateSerialDevices
 * asks udev and sorts with NaturalLess, and FillPortList copies the paths into the caller's slots.
 */
#include "link/udev_port_lister.h"

#include <libudev.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace tarvik {

UdevPortLister::UdevPortLister(std::vector<std::string> fixedPorts)
    : fixedPorts_(std::move(fixedPorts)) {}

int UdevPortLister::ListComPorts(ComPortList& list) {
    // Fixed paths skip udev entirely, so a listed path that does not exist is still returned.
    if (!fixedPorts_.empty()) {
        return FillPortList(fixedPorts_, list);
    }
    std::vector<std::string> paths;
    if (!EnumerateSerialDevices(paths)) {
        // Returns 0 only when udev cannot be asked; FillPortList returns at least 1, even for no
        // ports.
        return 0;
    }
    return FillPortList(paths, list);
}

int FillPortList(const std::vector<std::string>& entries, ComPortList& list) {
    const std::size_t count = std::min(entries.size(), list.size());
    for (std::size_t i = 0; i < count; ++i) {
        list[i] = entries[i];
    }
    // For example, 3 entries and 8 slots write 3 and return 4, and no entries return 1.
    return static_cast<int>(count) + 1;
}

bool EnumerateSerialDevices(std::vector<std::string>& paths) {
    udev* u = udev_new();
    if (u == nullptr) {
        return false;
    }
    udev_enumerate* e = udev_enumerate_new(u);
    bool ok = e != nullptr && udev_enumerate_add_match_subsystem(e, "tty") >= 0 &&
              udev_enumerate_scan_devices(e) >= 0;
    if (ok) {
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
            // Each list entry's name is a syspath; a device that cannot be built from it is
            // skipped.
            udev_device* dev = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
            if (dev == nullptr) {
                continue;
            }
            // Virtual terminals and pseudo-terminals have no parent device.
            const char* node = udev_device_get_devnode(dev);
            if (node != nullptr && udev_device_get_parent(dev) != nullptr) {
                paths.emplace_back(node);
            }
            udev_device_unref(dev);
        }
        // Sorting happens only after a successful scan, so a failed one leaves paths untouched.
        std::sort(paths.begin(), paths.end(), NaturalLess);
    }
    if (e != nullptr) {
        udev_enumerate_unref(e);
    }
    udev_unref(u);
    return ok;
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
            // The `is + 1 < ie` bound keeps at least one digit, so "000" reduces to "0".
            while (is + 1 < ie && a[is] == '0') {
                ++is;
            }
            while (js + 1 < je && b[js] == '0') {
                ++js;
            }
            // For example, "ttyS2" against "ttyS10" gives runs of length 1 and 2, so 2 sorts
            // before 10.
            if (ie - is != je - js) {
                return ie - is < je - js;
            }
            // Runs of equal length compare digit by digit, which matches their numeric order.
            const int c = a.compare(is, ie - is, b, js, je - js);
            if (c != 0) {
                return c < 0;
            }
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) {
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            }
            ++i;
            ++j;
        }
    }
    // One string is a prefix of the other by value, so the shorter remainder sorts first.
    if (a.size() - i != b.size() - j) {
        return a.size() - i < b.size() - j;
    }
    return a < b;  // equal by value ("01" vs "1"): keep a strict, total order
}

}  // namespace tarvik
