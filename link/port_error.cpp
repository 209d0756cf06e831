#include "link/port_error.h"

#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#endif

#include <climits>
#include <vector>

namespace tarvik {

std::string ComposePortError(const std::string& callName, const std::string& systemText,
                             int portNumber) {
    std::string text = "WARNING:  " + callName + " Failed with the following error: \n" +
                       systemText + "\nPort: " + std::to_string(portNumber) + "\n";
    if (text.size() > kPortErrorMaxChars) {
        std::size_t cut = kPortErrorMaxChars;
        // Back off to the start of a multi-byte character so the text stays valid.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        text.resize(cut);
    }
    return text;
}

int PortNumberFromPath(const std::string& path) {
    std::size_t start = path.size();
    while (start > 0 && path[start - 1] >= '0' && path[start - 1] <= '9') {
        --start;
    }
    long long value = 0;
    for (std::size_t i = start; i < path.size(); ++i) {
        value = value * 10 + (path[i] - '0');
        if (value > INT_MAX) {
            return 0;
        }
    }
    return static_cast<int>(value);
}

std::string DeviceGroupName(const std::string& path) {
#ifdef _WIN32
    (void)path;
    return std::string();
#else
    std::string group = "dialout";
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && st.st_gid != 0) {
        // The reentrant form: the lookup may run on several threads at once.
        struct group entry {};
        struct group* found = nullptr;
        std::vector<char> buf(16384);
        if (getgrgid_r(st.st_gid, &entry, buf.data(), buf.size(), &found) == 0 &&
            found != nullptr) {
            group = found->gr_name;
        }
    }
    return group;
#endif
}

}  // namespace tarvik
