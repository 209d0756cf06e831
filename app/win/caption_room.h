#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "app/layout.h"

namespace tarvik::win {

// The text a control shows for its caption: '&' marks a mnemonic unless the control
// shows it as it is.
std::wstring ShownCaption(const ControlSpec& spec);

// What each control of the table needs to show its caption whole, in pixels of the font
// `dialog` uses (its own, from its template): the text's extent plus what the control
// draws beside it (a radio button's circle, a button's edge, a group box's frame). 0 for
// controls without a caption.
std::vector<int> CaptionNeeds(HWND dialog, const ControlSpec* table, std::size_t count);

// The table's places in `dialog`'s pixels, and the client size of the frame.
DialogPlaces TemplatePlaces(HWND dialog, const ControlSpec* table, std::size_t count, int width,
                            int height);

// The places of a dialog made from the table where no caption is cut in its font.
DialogPlaces FittedPlaces(HWND dialog, const ControlSpec* table, std::size_t count, int width,
                          int height);

// Moves and widens the controls of `dialog` (made from the table) and the dialog itself
// to FittedPlaces; at the metrics the template was drawn for, nothing moves.
void FitToFont(HWND dialog, const ControlSpec* table, std::size_t count, int width, int height);

}  // namespace tarvik::win
