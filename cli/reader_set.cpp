#include "cli/reader_set.h"

#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#endif

#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>

#include "cli/text_escape.h"
#include "cli/transport.h"
#include "link/platform_links.h"
#include "link/reader_identity.h"

namespace tarvik::cli {

namespace {

#ifdef _WIN32
// Windows names devices without regard to case, and "\\.\COM3" is "COM3".
std::string DeviceKey(const std::string& path) {
    // rfind at position 0 only tests the prefix, so "\\.\com3" and "COM3" both give "path:COM3".
    std::string key = path.rfind("\\\\.\\", 0) == 0 ? path.substr(4) : path;
    for (char& c : key) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return "path:" + key;
}

int MakeDirectory(const std::string& dir) {
    return _mkdir(dir.c_str());
}
#else
// Two paths to one device node (a symbolic link, /dev/serial/by-id/...) name one device.
std::string DeviceKey(const std::string& path) {
    struct stat st {};
    // stat follows links, so a /dev/serial/by-id/ link and the node it names give the same
    // st_rdev. A path that cannot be stat'ed, or is not a character device, is keyed by its text.
    if (stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
        return "node:" + std::to_string(st.st_rdev);
    }
    return "path:" + path;
}

int MakeDirectory(const std::string& dir) {
    // The umask narrows the 0777.
    return mkdir(dir.c_str(), 0777);
}
#endif

class Unique {
  public:
    // True only the first time a device's key is seen.
    bool Add(const std::string& path) { return m_seen.insert(DeviceKey(path)).second; }

  private:
    std::set<std::string> m_seen;
};

std::string SerialNumberOf(const std::vector<HidDeviceInfo>& usb, const std::string& path) {
    for (const HidDeviceInfo& d : usb) {
        if (d.path == path) {
            return d.serialNumber;
        }
    }
    return {};
}

std::vector<ReaderRef> NamedReaders(const std::vector<HidDeviceInfo>& usb,
                                    const ReaderChoice& choice) {
    std::vector<ReaderRef> readers;
    Unique unique;
    for (const std::string& path : choice.ports) {
        if (unique.Add(path)) {
            readers.push_back({false, path, {}, true});
        }
    }
    for (const std::string& path : choice.devices) {
        if (unique.Add(path)) {
            // A device path that is absent from the enumeration gets an empty serial number.
            readers.push_back({true, path, SerialNumberOf(usb, path), true});
        }
    }
    return readers;
}

}  // namespace

std::vector<std::string> UniqueDevices(const std::vector<std::string>& paths) {
    std::vector<std::string> kept;
    Unique unique;
    for (const std::string& path : paths) {
        if (unique.Add(path)) {
            kept.push_back(path);
        }
    }
    return kept;
}

std::vector<HidDeviceInfo> UsbReaderInterfaces(const Environment& env) {
    std::vector<HidDeviceInfo> found;
    if (env.hid != nullptr) {
        for (const HidDeviceInfo& d : env.hid->Enumerate()) {
            if (IsReaderFamily(d)) {
                found.push_back(d);
            }
        }
    }
    return found;
}

std::vector<std::string> ListedSerialPorts(const Environment& env) {
    std::vector<std::string> found;
    if (env.ports == nullptr) {
        return found;
    }
    ComPortList list;
    const int count = env.ports->ListComPorts(list);
    // The index is bounded by both count and the list's own size, and empty entries are dropped.
    for (int i = 0; i + 1 < count && i < static_cast<int>(list.size()); ++i) {
        if (!list[static_cast<std::size_t>(i)].empty()) {
            found.push_back(list[static_cast<std::size_t>(i)]);
        }
    }
    return found;
}

std::vector<ReaderRef> ChooseReaders(const Environment& env, const ReaderChoice& choice) {
    const std::vector<HidDeviceInfo> usb = UsbReaderInterfaces(env);
    if (!choice.ports.empty() || !choice.devices.empty()) {
        return NamedReaders(usb, choice);
    }
    std::vector<ReaderRef> readers;
    Unique unique;
    if (!choice.serialOnly) {
        for (const HidDeviceInfo& d : usb) {
            // Versions the tool does not speak to are not counted as readers.
            if (IsReader(d) && unique.Add(d.path)) {
                readers.push_back({true, d.path, d.serialNumber, true});
            }
        }
    }
    // Serial ports are gathered only when the environment can make a serial link. They are marked
    // not named, so a port where no reader answers is left out of the results.
    if (!choice.usbOnly && env.makeSerial) {
        for (const std::string& path : ListedSerialPorts(env)) {
            if (unique.Add(path)) {
                readers.push_back({false, path, {}, false});
            }
        }
    }
    return readers;
}

std::vector<std::string> ExportNames(const std::vector<ReaderRef>& readers) {
    std::vector<std::string> names;
    std::set<std::string> taken;
    for (const ReaderRef& r : readers) {
        std::string base = r.path.rfind("/dev/", 0) == 0 ? r.path.substr(5) : r.path;
        for (char& c : base) {
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                               (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
            c = c == '/' ? '-' : plain ? c : '_';
        }
        // A name that is empty, would be hidden (leading dot) or looks like an option (leading
        // dash) gets "reader" in front: ".x" gives "reader.x".
        if (base.empty() || base[0] == '.' || base[0] == '-') {
            base = "reader" + base;
        }
        if (IsDeviceName(base)) {
            base = "reader-" + base;  // "COM3.json" would open the port itself
        }
        std::string name = base + ".json";
        // The loop tries names until one is new. If "/dev/a?b" and "/dev/a_b" both give "a_b",
        // they get "a_b.json" and "a_b-2.json".
        for (int n = 2; !taken.insert(name).second; ++n) {
            name = base + "-" + std::to_string(n) + ".json";
        }
        names.push_back(name);
    }
    return names;
}

bool PrepareExportDir(const std::string& dir, std::string& problem) {
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) {
        // Only a missing directory is made, and only one level. Any other stat error, or a failed
        // mkdir, is reported with errno's text.
        if (errno == ENOENT && MakeDirectory(dir) == 0) {
            return true;
        }
        problem = "cannot use " + ToPrintable(dir) + " for the files: " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        problem = ToPrintable(dir) +
                  " is not a directory; with --all, export writes one file per "
                  "reader into a directory";
        return false;
    }
    return true;
}

}  // namespace tarvik::cli
