#include "link/port_error.h"

#include <climits>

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

}  // namespace tarvik
