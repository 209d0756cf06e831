#include "app/win/dialog_template.h"

namespace tarvik::win {

Win32Control Win32ControlOf(const ControlSpec& spec) {
    const bool centred = (spec.style & kCentred) != 0;
    DWORD style = WS_CHILD | WS_VISIBLE;
    if (spec.style & kTabStop) {
        style |= WS_TABSTOP;
    }
    if (spec.style & kStartsGroup) {
        style |= WS_GROUP;
    }
    switch (spec.kind) {
        case ControlKind::GroupBox:
            return {0x0080, L"Button", style | BS_GROUPBOX | (centred ? BS_CENTER : 0), 0};
        case ControlKind::RadioButton:
            return {0x0080, L"Button", style | BS_AUTORADIOBUTTON, 0};
        case ControlKind::CheckBox:
            return {0x0080, L"Button", style | BS_AUTOCHECKBOX, 0};
        case ControlKind::PushButton:
            style |= (spec.style & kDefault) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
            return {0x0080, L"Button", style | ((spec.style & kFlat) ? BS_FLAT : 0), 0};
        case ControlKind::Static:
            if (spec.style & kIcon) {
                return {0x0082, L"Static", style | SS_ICON, 0};
            }
            style |= centred ? SS_CENTER : SS_LEFT;
            return {0x0082, L"Static", style | ((spec.style & kNoPrefix) ? SS_NOPREFIX : 0), 0};
        case ControlKind::ComboBox:
            return {0x0085, L"ComboBox", style | CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL, 0};
        case ControlKind::AffixEdit:
            return {0x0081, L"Edit", style | WS_BORDER | ES_MULTILINE | ES_AUTOHSCROLL, 0};
        case ControlKind::DigitsEdit:
            return {0x0081, L"Edit", style | WS_BORDER | ES_NUMBER | ES_AUTOHSCROLL, 0};
        case ControlKind::DisplayEdit:
            return {0x0081, L"Edit",
                    style | WS_BORDER | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL,
                    0};
    }
    return {0x0082, L"Static", style, 0};
}

DialogFrame MainDialogFrame() {
    return {kMainDialogCaption, kMainDialogWidth, kMainDialogHeight,
            DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU |
                WS_MINIMIZEBOX,
            WS_EX_APPWINDOW};
}

DialogFrame AboutDialogFrame() {
    return {kAboutDialogCaption, kAboutDialogWidth, kAboutDialogHeight,
            DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0};
}

void LiftDisplayLimits(HWND dialog, const ControlSpec* controls, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (controls[i].kind == ControlKind::DisplayEdit) {
            SendDlgItemMessageW(dialog, controls[i].id, EM_SETLIMITTEXT, 0, 0);  // 0: no limit
        }
    }
}

void DialogTemplate::PutDword(DWORD d) {
    Put(LOWORD(d));
    Put(HIWORD(d));
}

void DialogTemplate::PutText(const std::wstring& text) {
    for (wchar_t c : text) {
        Put(static_cast<WORD>(c));
    }
    Put(0);
}

void DialogTemplate::AlignDword() {
    if (m_words.size() % 2 != 0) {
        Put(0);
    }
}

DialogTemplate::DialogTemplate(const DialogFrame& frame, const ControlSpec* controls,
                               std::size_t count) {
    Put(1);       // version of the extended template
    Put(0xFFFF);  // its signature
    PutDword(0);  // help id
    PutDword(frame.exStyle);
    PutDword(frame.style);
    Put(static_cast<WORD>(count));
    Put(0);
    Put(0);
    Put(static_cast<WORD>(frame.width));
    Put(static_cast<WORD>(frame.height));
    Put(0);  // no menu
    Put(0);  // the dialog class
    PutText(Wide(frame.caption));
    Put(kDialogFontPoints);
    Put(FW_NORMAL);
    Put(MAKEWORD(FALSE, DEFAULT_CHARSET));  // italic, character set
    PutText(Wide(kDialogFontName));

    for (std::size_t i = 0; i < count; ++i) {
        const ControlSpec& spec = controls[i];
        const Win32Control c = Win32ControlOf(spec);
        AlignDword();
        PutDword(0);  // help id
        PutDword(c.exStyle);
        PutDword(c.style);
        Put(static_cast<WORD>(spec.x));
        Put(static_cast<WORD>(spec.y));
        Put(static_cast<WORD>(spec.w));
        Put(static_cast<WORD>(spec.h));
        PutDword(static_cast<DWORD>(spec.id));
        Put(0xFFFF);
        Put(c.classAtom);
        if (spec.style & kIcon) {
            Put(0xFFFF);
            Put(IDR_MAINFRAME);
        } else {
            PutText(spec.caption != nullptr ? Wide(spec.caption) : std::wstring());
        }
        Put(0);  // no creation data
    }
}

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) {
        return std::wstring();
    }
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) {
        return std::string();
    }
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

}  // namespace tarvik::win
