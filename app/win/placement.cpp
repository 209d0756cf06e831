#include "app/win/placement.h"

namespace tarvik::win {

namespace {
// Between the dialog and a window beside it.
constexpr int kGapPixels = 8;
}  // namespace

PixelRect ToPixelRect(const RECT& r) {
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

PixelRect WorkAreaOf(HWND window) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &info);
    return ToPixelRect(info.rcWork);
}

void CentreInWorkArea(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    const PixelRect at = CentredIn(WorkAreaOf(window), r.right - r.left, r.bottom - r.top);
    SetWindowPos(window, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void PlaceBeside(HWND box, HWND dialog, int width, int height) {
    RECT outer;
    GetWindowRect(dialog, &outer);
    const PixelRect at =
        BesideOf(WorkAreaOf(dialog), ToPixelRect(outer), width, height, kGapPixels);
    SetWindowPos(box, nullptr, at.x, at.y, at.w, at.h, SWP_NOZORDER | SWP_NOACTIVATE);
}

void ShowBeside(HWND box, HWND dialog, int width, int height) {
    if (!IsWindowVisible(box)) {
        PlaceBeside(box, dialog, width, height);
    }
    ShowWindow(box, SW_SHOW);
    SetForegroundWindow(box);
}

}  // namespace tarvik::win
