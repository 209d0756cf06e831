#pragma once

#include <windows.h>

#include <functional>

namespace tarvik::win {

// The About box (template 100), modal over `owner`, centred on it. Returns when the
// operator closes it, or at once when `ended` says the program is ending.
void ShowAboutBox(HINSTANCE instance, HWND owner, const std::function<bool()>& ended);

// The dialog's context menu, which holds the About item, at the point WM_CONTEXTMENU
// gives (from the keyboard: the dialog's top left). True when the item was chosen.
bool AboutChosenFromMenu(HINSTANCE instance, HWND dialog, LPARAM at);

}  // namespace tarvik::win
