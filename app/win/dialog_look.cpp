#include "app/win/dialog_look.h"

// clang-format off
#include <windows.h>
#include <dbt.h>
// clang-format on

#include <cstddef>
#include <cwchar>

#include "app/layout.h"
#include "app/win/dialog_template.h"

namespace tarvik::win {

bool PaintMinimisedIcon(HWND dialog, HICON icon) {
    if (!IsIconic(dialog)) {
        return false;
    }
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(dialog, &ps);
    SendMessageW(dialog, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    const int cx = GetSystemMetrics(SM_CXICON);
    const int cy = GetSystemMetrics(SM_CYICON);
    RECT rect;
    GetClientRect(dialog, &rect);
    const int x = (rect.right - rect.left - cx + 1) / 2;
    const int y = (rect.bottom - rect.top - cy + 1) / 2;
    DrawIcon(dc, x, y, icon);
    EndPaint(dialog, &ps);
    return true;
}

INT_PTR ColourControlText(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    const LRESULT brush = DefWindowProcW(dialog, message, wParam, lParam);
    const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
    for (const ControlSpec& spec : kMainDialogControls) {
        if (spec.id == id && spec.id >= 0) {
            if (spec.colour == TextColour::Blue) {
                SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 250));
            } else if (spec.colour == TextColour::Red) {
                SetTextColor(reinterpret_cast<HDC>(wParam), RGB(250, 0, 0));
            }
            break;
        }
    }
    return static_cast<INT_PTR>(brush);
}

DeviceEvent ReadDeviceChange(WPARAM change, LPARAM data, std::string& path) {
    path.clear();
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    if ((change != DBT_DEVICEARRIVAL && change != DBT_DEVICEREMOVECOMPLETE) || header == nullptr ||
        header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
        header->dbch_size < sizeof(DEV_BROADCAST_DEVICEINTERFACE_W)) {
        return DeviceEvent::Other;
    }
    // The name fills the rest of the record and need not be terminated.
    const auto* iface = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(data);
    const std::size_t room =
        (header->dbch_size - offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name)) /
        sizeof(wchar_t);
    path = Utf8(std::wstring(iface->dbcc_name, wcsnlen(iface->dbcc_name, room)));
    return change == DBT_DEVICEARRIVAL ? DeviceEvent::Arrival : DeviceEvent::Removal;
}

}  // namespace tarvik::win
