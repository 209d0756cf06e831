#pragma once

#include <windows.h>

#include <string>

#include "link/hid_backend.h"

namespace tarvik::win {

// WM_PAINT of the main dialog: while it is minimised, its icon centred. False when the
// dialog is not minimised and the system paints it.
bool PaintMinimisedIcon(HWND dialog, HICON icon);

// WM_CTLCOLORSTATIC and WM_CTLCOLORBTN: the system's brush, with the text colour the
// template table gives the control.
INT_PTR ColourControlText(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// WM_DEVICECHANGE: the arrival or removal of a device interface and its path; any other
// change is DeviceEvent::Other with an empty path.
DeviceEvent ReadDeviceChange(WPARAM change, LPARAM data, std::string& path);

}  // namespace tarvik::win
