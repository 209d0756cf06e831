/*
 * Builds a sizable, captioned popup dialog from a control table and measures it. It records the
 * box's outer size and the least outer size that keeps the template's minimum client area. It also
 * offers a destroy that nulls the handle and keyboard-message routing for a visible box.
 */
#include "app/win/side_box.h"

#include "app/win/dialog_template.h"

namespace tarvik::win {

HWND CreateSideBox(HINSTANCE instance, HWND owner, const SideBoxTemplate& box, DLGPROC proc,
                   void* self, SideBoxSizes& sizes) {
    const DialogFrame frame{
        box.caption, box.width, box.height,
        DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, 0};
    const DialogTemplate tmpl(frame, box.controls, box.count);
    HWND made = CreateDialogIndirectParamW(instance, tmpl.get(), owner, proc,
                                           reinterpret_cast<LPARAM>(self));
    if (made == nullptr) {
        return nullptr;
    }
    RECT outer;
    RECT client;
    GetWindowRect(made, &outer);
    GetClientRect(made, &client);
    const SIZE least = box.leastClient(made);
    sizes.preferred = {outer.right - outer.left, outer.bottom - outer.top};
    // The frame's thickness is the outer size minus the client size, added to the least client
    // size. For example, least width 400, outer 450 and client 434 give a minimum of 400 + 450 -
    // 434 = 416.
    sizes.minimum = {least.cx + sizes.preferred.w - client.right,
                     least.cy + sizes.preferred.h - client.bottom};
    return made;
}

void DestroySideBox(HWND& box) {
    if (box != nullptr) {
        DestroyWindow(box);
        box = nullptr;
    }
}

bool IsSideBoxMessage(HWND box, MSG& msg) {
    return box != nullptr && IsWindowVisible(box) && IsDialogMessageW(box, &msg);
}

}  // namespace tarvik::win
