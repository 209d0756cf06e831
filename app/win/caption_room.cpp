#include "app/win/caption_room.h"

#include "app/win/dialog_template.h"

namespace tarvik::win {

namespace {

// The frame inset of a group box's contents, in dialog units: the room rule's own.
constexpr int kFrameInsetUnits = 3;

int DialogX(HWND dialog, int units) {
    RECT r{0, 0, units, 0};
    MapDialogRect(dialog, &r);
    return r.right;
}

}  // namespace

std::wstring ShownCaption(const ControlSpec& spec) {
    const std::wstring text = spec.caption != nullptr ? Wide(spec.caption) : std::wstring();
    if (spec.style & kNoPrefix) {
        return text;
    }
    std::wstring shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&' && i + 1 < text.size()) {
            ++i;
        }
        shown += text[i];
    }
    return shown;
}

std::vector<int> CaptionNeeds(HWND dialog, const ControlSpec* table, std::size_t count) {
    std::vector<int> needs(count, 0);
    HDC dc = GetDC(dialog);
    if (dc == nullptr) {
        return needs;
    }
    const auto font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    const HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    INT zero = 0;
    GetCharWidth32W(dc, L'0', L'0', &zero);
    for (std::size_t i = 0; i < count; ++i) {
        const ControlSpec& spec = table[i];
        const std::wstring text = ShownCaption(spec);
        if (text.empty() || (spec.style & kIcon)) {
            continue;
        }
        SIZE extent{};
        GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &extent);
        int beside = 0;
        switch (spec.kind) {
            case ControlKind::GroupBox:
                // The caption sits 7 pixels in from each side of the frame, with a
                // pixel of margin.
                beside = 2 * MulDiv(7, dpi, 96) + 2;
                break;
            case ControlKind::RadioButton:
            case ControlKind::CheckBox:
                // The circle or box, half a digit's gap, a pixel for the focus frame.
                beside = MulDiv(12, dpi, 96) + 1 + zero / 2 + 2;
                break;
            case ControlKind::PushButton:
                beside = 2 * MulDiv(3, dpi, 96);  // the edges
                break;
            default:
                break;
        }
        needs[i] = extent.cx + beside;
    }
    if (old != nullptr) {
        SelectObject(dc, old);
    }
    ReleaseDC(dialog, dc);
    return needs;
}

DialogPlaces TemplatePlaces(HWND dialog, const ControlSpec* table, std::size_t count, int width,
                            int height) {
    DialogPlaces d;
    for (std::size_t i = 0; i < count; ++i) {
        const ControlSpec& s = table[i];
        // Each converted on its own, as the dialog manager converts a template's.
        RECT r{s.x, s.y, s.w, s.h};
        MapDialogRect(dialog, &r);
        d.places.push_back({r.left, r.top, r.right, r.bottom});
    }
    RECT client{0, 0, width, height};
    MapDialogRect(dialog, &client);
    d.width = client.right;
    d.height = client.bottom;
    return d;
}

DialogPlaces FittedPlaces(HWND dialog, const ControlSpec* table, std::size_t count, int width,
                          int height) {
    return FitCaptions(table, count, TemplatePlaces(dialog, table, count, width, height),
                       CaptionNeeds(dialog, table, count), DialogX(dialog, kFrameInsetUnits));
}

void FitToFont(HWND dialog, const ControlSpec* table, std::size_t count, int width, int height) {
    const DialogPlaces was = TemplatePlaces(dialog, table, count, width, height);
    const DialogPlaces fitted = FittedPlaces(dialog, table, count, width, height);
    std::size_t index = 0;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr && index < count;
         child = GetWindow(child, GW_HWNDNEXT), ++index) {
        const PixelRect& from = was.places[index];
        const PixelRect& to = fitted.places[index];
        if (from.x == to.x && from.w == to.w) {
            continue;
        }
        // Only across: a combo box keeps the height the system gave it.
        RECT r;
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
        SetWindowPos(child, nullptr, to.x, r.top, to.w, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (fitted.width != was.width || fitted.height != was.height) {
        RECT outer;
        GetWindowRect(dialog, &outer);
        SetWindowPos(dialog, nullptr, 0, 0, outer.right - outer.left + fitted.width - was.width,
                     outer.bottom - outer.top + fitted.height - was.height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

}  // namespace tarvik::win
