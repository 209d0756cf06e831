#include "app/win/about_box.h"

#include <windowsx.h>

#include "app/layout.h"
#include "app/win/caption_room.h"
#include "app/win/dialog_template.h"

namespace tarvik::win {

namespace {

struct AboutState {
    bool done = false;
};

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
        return TRUE;
    }
    auto* state = reinterpret_cast<AboutState*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
    if (message == WM_COMMAND && state != nullptr &&
        (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        state->done = true;
        return TRUE;
    }
    return FALSE;
}

void CentreOver(HWND owner, HWND box) {
    RECT outer;
    RECT inner;
    GetWindowRect(owner, &outer);
    GetWindowRect(box, &inner);
    SetWindowPos(box, nullptr,
                 outer.left + ((outer.right - outer.left) - (inner.right - inner.left)) / 2,
                 outer.top + ((outer.bottom - outer.top) - (inner.bottom - inner.top)) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
}

void RunModally(HWND about, const AboutState& state, const std::function<bool()>& ended) {
    MSG msg;
    while (!state.done && !ended()) {
        if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // Enter and Escape do nothing here: only the button, the close box or Alt+F4
        // close the box.
        if (msg.message == WM_KEYDOWN && (msg.wParam == VK_ESCAPE || msg.wParam == VK_RETURN) &&
            GetAncestor(msg.hwnd, GA_ROOT) == about) {
            continue;
        }
        if (IsDialogMessageW(about, &msg)) {
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace

void ShowAboutBox(HINSTANCE instance, HWND owner, const std::function<bool()>& ended) {
    AboutState state;
    const DialogTemplate aboutTemplate(AboutDialogFrame(), kAboutDialogControls.data(),
                                       kAboutDialogControls.size());
    HWND about = CreateDialogIndirectParamW(instance, aboutTemplate.get(), owner, &AboutProc,
                                            reinterpret_cast<LPARAM>(&state));
    if (about == nullptr) {
        return;
    }
    FitToFont(about, kAboutDialogControls.data(), kAboutDialogControls.size(), kAboutDialogWidth,
              kAboutDialogHeight);
    // Centred over the main dialog, which waits meanwhile.
    CentreOver(owner, about);
    EnableWindow(owner, FALSE);
    ShowWindow(about, SW_SHOW);
    RunModally(about, state, ended);
    EnableWindow(owner, TRUE);
    SetActiveWindow(owner);
    DestroyWindow(about);
}

bool AboutChosenFromMenu(HINSTANCE instance, HWND dialog, LPARAM at) {
    HMENU menu = CreatePopupMenu();
    if (menu == nullptr) {
        return false;
    }
    wchar_t about[64] = {};
    if (LoadStringW(instance, IDS_ABOUTBOX, about, 64) > 0) {
        AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, about);
    }
    POINT p{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
    if (p.x == -1 && p.y == -1) {
        p = {0, 0};
        ClientToScreen(dialog, &p);
    }
    const UINT chosen = static_cast<UINT>(TrackPopupMenu(
        menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, p.x, p.y, 0, dialog, nullptr));
    DestroyMenu(menu);
    return chosen == IDM_ABOUTBOX;
}

}  // namespace tarvik::win
