/*
 * Maps port names to the device-namespace form and decides whether a path names a device.
 */
#include "link/win/device_name.h"

#include <cctype>

namespace tarvik {

std::string ComDeviceName(const std::string& path) {
    // Names with a "\\?\" prefix are kept unchanged as well.
    if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("\\\\?\\", 0) == 0) {
        return path;
    }
    return "\\\\.\\" + path;
}

bool IsDeviceName(const std::string& path) {
    if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0) {
        return true;
    }
    // Walks back to the last separator, with ':' counted as one, to isolate the final component.
    std::size_t start = path.size();
    while (start > 0 && path[start - 1] != '\\' && path[start - 1] != '/' &&
           path[start - 1] != ':') {
        --start;
    }
    std::string stem;
    for (std::size_t i = start; i < path.size() && path[i] != '.' && path[i] != ':'; ++i) {
        stem += static_cast<char>(std::toupper(static_cast<unsigned char>(path[i])));
    }
    while (!stem.empty() && stem.back() == ' ') {
        stem.pop_back();
    }
    for (const char* name : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (stem == name) {
            return true;
        }
    }
    // Only one digit from 1 to 9 counts, so "COM0" and "COM10" are files; "C:\dir\com3.txt" gives
    // stem "COM3" and is a device.
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace tarvik
