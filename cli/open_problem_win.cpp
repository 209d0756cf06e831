// Why the USB reader would not open, on Windows: there are no device permissions to
// fix, so it is in use or gone. (Serial ports get the words of connect.cpp: the Windows
// port reports its refusals as the POSIX one does.)
#include <string>

#include "cli/connect.h"

namespace tarvik::cli {

std::string UsbOpenProblem(const std::string&) {
    return "it cannot be opened (in use by another program, or no longer attached)";
}

}  // namespace tarvik::cli
