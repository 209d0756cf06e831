#include "app/win/win_controls.h"

#include "app/win/dialog_template.h"
#include "logic/control_ids.h"

namespace tarvik::win {

namespace {

// The edit controls' line breaks are CR LF; the codec's LineBreaks form has '\n'.
std::string ToLf(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string ToCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\n') {
            out.push_back('\r');
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace

Win32Controls::Win32Controls(std::shared_ptr<TextCodec> codec) : m_codec(std::move(codec)) {
    for (const ControlSpec& spec : kMainDialogControls) {
        if (spec.id >= 0) {
            m_kinds[spec.id] = spec.kind;
        }
    }
}

void Win32Controls::SetDialog(HWND dialog) {
    m_dialog = dialog;
    if (dialog != nullptr) {
        LiftDisplayLimits(dialog, kMainDialogControls.data(), kMainDialogControls.size());
    }
}

ControlKind Win32Controls::KindOf(int id) const {
    const auto it = m_kinds.find(id);
    return it == m_kinds.end() ? ControlKind::Static : it->second;
}

std::wstring Win32Controls::WindowText(int id) const {
    HWND item = Item(id);
    if (item == nullptr) {
        return std::wstring();
    }
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(item)) + 1, L'\0');
    const int n = GetWindowTextW(item, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return text;
}

void Win32Controls::SetText(int id, const std::string& text) {
    HWND item = Item(id);
    if (item == nullptr) {
        return;
    }
    std::string shown = text;
    switch (KindOf(id)) {
        case ControlKind::AffixEdit:
            shown = ToCrLf(m_codec->ToDisplay(text, ControlForm::LineBreaks));
            break;
        case ControlKind::DisplayEdit:
            shown = m_codec->ToDisplay(text, ControlForm::Terminal);
            break;
        default:
            break;
    }
    m_settingText = true;
    SetWindowTextW(item, Wide(shown).c_str());
    m_settingText = false;
    if (KindOf(id) == ControlKind::AffixEdit) {
        Affix& affix = m_affixes[id];
        affix.accepted = WindowText(id);
        affix.acceptedBytes = text.size();
    }
    if (KindOf(id) == ControlKind::DisplayEdit) {
        const LRESULT end = SendMessageW(item, WM_GETTEXTLENGTH, 0, 0);
        SendMessageW(item, EM_SETSEL, end, end);
        SendMessageW(item, EM_SCROLLCARET, 0, 0);
    }
}

void Win32Controls::AppendText(int id, const std::string& text) {
    HWND item = Item(id);
    if (item == nullptr || KindOf(id) == ControlKind::AffixEdit) {
        return;  // the logic appends to the card-data display only
    }
    const std::string shown = KindOf(id) == ControlKind::DisplayEdit
                                  ? m_codec->ToDisplay(text, ControlForm::Terminal)
                                  : text;
    // In at the caret, replacing the selection; the caret then sits behind it.
    SendMessageW(item, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(Wide(shown).c_str()));
    SendMessageW(item, EM_SCROLLCARET, 0, 0);
}

std::string Win32Controls::GetText(int id) const {
    const std::string text = Utf8(WindowText(id));
    std::string bytes;
    std::string problem;
    switch (KindOf(id)) {
        case ControlKind::AffixEdit:
            m_codec->FromDisplay(ToLf(text), ControlForm::LineBreaks, bytes, problem);
            return bytes;
        case ControlKind::DisplayEdit:
            m_codec->FromDisplay(text, ControlForm::Terminal, bytes, problem);
            return bytes;
        case ControlKind::ComboBox: {
            HWND item = Item(id);
            const LRESULT sel = SendMessageW(item, CB_GETCURSEL, 0, 0);
            if (sel == CB_ERR) {
                return std::string();
            }
            std::wstring entry(
                static_cast<std::size_t>(SendMessageW(item, CB_GETLBTEXTLEN, sel, 0)) + 1, L'\0');
            const LRESULT n =
                SendMessageW(item, CB_GETLBTEXT, sel, reinterpret_cast<LPARAM>(entry.data()));
            entry.resize(static_cast<std::size_t>(n > 0 ? n : 0));
            return Utf8(entry);
        }
        default:
            return text;
    }
}

void Win32Controls::AffixEdited(int id) {
    if (m_settingText || KindOf(id) != ControlKind::AffixEdit) {
        return;
    }
    Affix& affix = m_affixes[id];
    const std::wstring now = WindowText(id);
    std::string bytes;
    std::string problem;
    if (m_codec->FromDisplay(ToLf(Utf8(now)), ControlForm::LineBreaks, bytes, problem) &&
        (bytes.size() <= affix.limit || bytes.size() < affix.acceptedBytes)) {
        affix.accepted = now;
        affix.acceptedBytes = bytes.size();
        return;
    }
    // Back to what it held, the caret where the change began.
    HWND item = Item(id);
    DWORD caret = 0;
    SendMessageW(item, EM_GETSEL, 0, reinterpret_cast<LPARAM>(&caret));
    const std::size_t grown =
        now.size() > affix.accepted.size() ? now.size() - affix.accepted.size() : 0;
    const DWORD at = caret > grown ? static_cast<DWORD>(caret - grown) : 0;
    m_settingText = true;
    SetWindowTextW(item, affix.accepted.c_str());
    m_settingText = false;
    SendMessageW(item, EM_SETSEL, at, at);
    MessageBeep(MB_OK);
}

void Win32Controls::Enable(int id, bool enabled) {
    if (HWND item = Item(id)) {
        EnableWindow(item, enabled ? TRUE : FALSE);
    }
}

bool Win32Controls::IsEnabled(int id) const {
    HWND item = Item(id);
    return item != nullptr && IsWindowEnabled(item);
}

void Win32Controls::SetCheck(int id, bool checked) {
    if (HWND item = Item(id)) {
        SendMessageW(item, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    }
}

bool Win32Controls::GetCheck(int id) const {
    HWND item = Item(id);
    return item != nullptr && SendMessageW(item, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32Controls::AddItem(int id, const std::string& text) {
    if (HWND item = Item(id)) {
        SendMessageW(item, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(text).c_str()));
    }
}

void Win32Controls::SelectItem(int id, int index) {
    if (HWND item = Item(id)) {
        SendMessageW(item, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
}

int Win32Controls::GetSelection(int id) const {
    HWND item = Item(id);
    if (item == nullptr) {
        return -1;
    }
    const LRESULT sel = SendMessageW(item, CB_GETCURSEL, 0, 0);
    return sel == CB_ERR ? -1 : static_cast<int>(sel);
}

void Win32Controls::LimitText(int id, int maxChars) {
    if (KindOf(id) == ControlKind::AffixEdit) {
        m_affixes[id].limit = static_cast<std::size_t>(maxChars);  // in bytes, see AffixEdited
        return;
    }
    if (HWND item = Item(id)) {
        SendMessageW(item, EM_LIMITTEXT, static_cast<WPARAM>(maxChars), 0);
    }
}

void Win32Controls::MessageBox(const std::string& text, const std::string& title) {
    // The box's own message loop keeps the dialog's timers ticking.
    MessageBoxW(m_ended ? nullptr : m_dialog, Wide(text).c_str(), Wide(title).c_str(), MB_OK);
}

void Win32Controls::ShowApplicationError(const std::string& text) {
    MessageBoxW(m_ended ? nullptr : m_dialog, Wide(text).c_str(), L"Application Error",
                MB_OK | MB_ICONERROR);
}

void Win32Controls::StartTimer(int timerId, int periodMs) {
    // Setting a running timer again restarts its period.
    if (m_dialog != nullptr && !m_ended) {
        SetTimer(m_dialog, static_cast<UINT_PTR>(timerId), static_cast<UINT>(periodMs), nullptr);
    }
}

void Win32Controls::StopTimer(int timerId) {
    if (m_dialog != nullptr) {
        KillTimer(m_dialog, static_cast<UINT_PTR>(timerId));
    }
}

void Win32Controls::Trace(const std::string& line) {
#ifndef NDEBUG
    OutputDebugStringA(("tarvik: " + line + "\n").c_str());
#else
    (void)line;
#endif
}

void Win32Controls::Pause(int ms) {
    if (ms > 0) {
        Sleep(static_cast<DWORD>(ms));
    }
}

void Win32Controls::EndDialog() {
    // The window stays until the modal loop has ended; timers stop now.
    m_ended = true;
    if (m_dialog != nullptr) {
        for (int id = TIMER_COM_PROBE; id <= TIMER_CARD_TEXT; ++id) {
            KillTimer(m_dialog, static_cast<UINT_PTR>(id));
        }
        ShowWindow(m_dialog, SW_HIDE);
        PostMessageW(m_dialog, WM_NULL, 0, 0);
    }
}

}  // namespace tarvik::win
