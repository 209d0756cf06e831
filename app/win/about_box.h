#pragma once

#include <windows.h>

#include <functional>

namespace tarvik::win {

// The About box (template 100), modal over `owner`, centred on it. Returns when the
// operator closes it, or at once when `ended` says the program is ending.
void ShowAboutBox(HINSTANCE instance, HWND owner, const std::function<bool()>& ended);

}  // namespace tarvik::win
