#pragma once

#include <windows.h>

#include "app/layout.h"

namespace tarvik::win {

PixelRect ToPixelRect(const RECT& r);
// The work area of the monitor the window is on (the primary one when it is on none).
PixelRect WorkAreaOf(HWND window);
// Moves the window to the centre of its monitor's work area.
void CentreInWorkArea(HWND window);
// Moves and sizes `box` beside `dialog` (BesideOf), at most `width` x `height` pixels.
void PlaceBeside(HWND box, HWND dialog, int width, int height);
// Shows the box (or brings it up), placed beside the dialog when it opens: the operator
// reads both at once.
void ShowBeside(HWND box, HWND dialog, int width, int height);

}  // namespace tarvik::win
