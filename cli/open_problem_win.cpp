// Why a port or the USB reader would not open, on Windows: there are no device
// permissions to fix, so the answer is absent, in use, or not a serial port.
#include <windows.h>

#include <string>

#include "cli/connect.h"
#include "link/win/serial_port_win.h"

namespace tarvik::cli {

std::string SerialOpenProblem(const std::string& path) {
    if (path.empty()) {
        return "no such device";
    }
    HANDLE h = CreateFileA(ComDeviceName(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
            error == ERROR_INVALID_NAME || error == ERROR_BAD_PATHNAME) {
            return "no such device";
        }
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
            return "it is in use by another program";
        }
        return "it is in use by another program or is not a serial port";
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    const bool serial = GetFileType(h) == FILE_TYPE_CHAR && GetCommState(h, &dcb);
    CloseHandle(h);
    return serial ? "it is in use by another program or is not a serial port"
                  : "it is not a serial port";
}

std::string UsbOpenProblem(const std::string&) {
    return "it cannot be opened (in use by another program, or no longer attached)";
}

}  // namespace tarvik::cli
