#pragma once

#include <windows.h>

#include <cstddef>

#include "app/layout.h"

namespace tarvik::win {

// A box of its own beside the main dialog (Card details, Swipe test), made from a
// template table: sizable, with a close box.
struct SideBoxTemplate {
    const char* caption;  // UTF-8
    int width;            // dialog units: the size it prefers
    int height;
    const ControlSpec* controls;
    std::size_t count;
    // The client size, in pixels, below which something of the box made would be cut.
    SIZE (*leastClient)(HWND box);
};

// Its sizes, frame included.
struct SideBoxSizes {
    PixelSize minimum;
    PixelSize preferred;
};

// Makes the box, `self` handed to `proc` with WM_INITDIALOG, and measures it; nullptr
// when it could not be made.
HWND CreateSideBox(HINSTANCE instance, HWND owner, const SideBoxTemplate& box, DLGPROC proc,
                   void* self, SideBoxSizes& sizes);

// Destroys the box, if there is one; `box` is null after.
void DestroySideBox(HWND& box);

// Keyboard navigation inside the box while it shows; true when the message was its.
bool IsSideBoxMessage(HWND box, MSG& msg);

}  // namespace tarvik::win
