#include "app/win/card_details_box.h"

#include <algorithm>
#include <array>

#include "app/layout.h"
#include "app/win/dialog_template.h"
#include "app/win/placement.h"
#include "app/win/side_box.h"
#include "logic/card_details.h"

namespace tarvik::win {

namespace {

constexpr int IDC_DETAILS_LIST = 1001;
constexpr int IDC_FULL_NUMBERS = 1002;
// The least client size, in dialog units: the check box whole, the list a few lines.
constexpr int kLeastWidth = 134;
constexpr int kLeastHeight = 100;

// clang-format off
const std::array<ControlSpec, 2> kCardDetailsControls = {{
    {IDC_DETAILS_LIST, nullptr, ControlKind::DisplayEdit, nullptr, 7, 7, 316, 200, kTabStop, TextColour::Default},
    {IDC_FULL_NUMBERS, nullptr, ControlKind::CheckBox, "Show full numbers", 7, 212, 120, 10, kTabStop, TextColour::Default},
}};
// clang-format on

// In pixels, for the box made.
SIZE LeastClient(HWND box) {
    RECT least{0, 0, kLeastWidth, kLeastHeight};
    MapDialogRect(box, &least);
    return {least.right, least.bottom};
}

// The list takes what the box's size leaves above the check box.
void LayOut(HWND box) {
    HWND list = GetDlgItem(box, IDC_DETAILS_LIST);
    HWND check = GetDlgItem(box, IDC_FULL_NUMBERS);
    if (list == nullptr || check == nullptr) {
        return;
    }
    RECT client;
    GetClientRect(box, &client);
    RECT margin{7, 7, 7, 7};
    MapDialogRect(box, &margin);
    RECT c;
    GetWindowRect(check, &c);
    const int checkHeight = c.bottom - c.top;
    const int checkTop = client.bottom - margin.bottom - checkHeight;
    SetWindowPos(check, nullptr, margin.left, checkTop, c.right - c.left, checkHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(list, nullptr, margin.left, margin.top,
                 std::max(0, static_cast<int>(client.right - 2 * margin.left)),
                 std::max(0, static_cast<int>(checkTop - margin.bottom - margin.top)),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

CardDetailsBox::CardDetailsBox(HINSTANCE instance, CardDetails& details,
                               std::shared_ptr<TextCodec> codec)
    : m_instance(instance), m_details(details), m_codec(std::move(codec)) {}

CardDetailsBox::~CardDetailsBox() {
    Destroy();
}

void CardDetailsBox::Destroy() {
    DestroySideBox(m_box);
}

void CardDetailsBox::ShowMasked(HWND owner) {
    if (m_box == nullptr) {
        // Its template's size is the size it prefers; the list shrinks to a few lines
        // and the check box stays whole.
        const SideBoxTemplate box{
            "Card details", 330, 229, kCardDetailsControls.data(), kCardDetailsControls.size(),
            &LeastClient};
        m_box = CreateSideBox(m_instance, owner, box, &CardDetailsBox::Proc, this, m_sizes);
        if (m_box == nullptr) {
            return;
        }
    }
    CheckDlgButton(m_box, IDC_FULL_NUMBERS, BST_UNCHECKED);
    ShowBeside(m_box, owner, m_sizes.minimum, m_sizes.preferred);
    Refresh();
}

void CardDetailsBox::Refresh() {
    if (m_box == nullptr || !IsWindowVisible(m_box)) {
        return;
    }
    const bool full = IsDlgButtonChecked(m_box, IDC_FULL_NUMBERS) == BST_CHECKED;
    std::string text;
    for (const CardDetails::Entry& entry : m_details.View(full)) {
        text += m_codec->ToDisplay(entry.title, ControlForm::Escaped) + "\r\n";
        for (const card::Field& f : entry.fields) {
            text += "    " + m_codec->ToDisplay(f.label, ControlForm::Escaped) + ": " +
                    m_codec->ToDisplay(f.value, ControlForm::Escaped) + "\r\n";
        }
    }
    HWND list = GetDlgItem(m_box, IDC_DETAILS_LIST);
    SetWindowTextW(list, Wide(text).c_str());
    const LRESULT end = SendMessageW(list, WM_GETTEXTLENGTH, 0, 0);
    SendMessageW(list, EM_SETSEL, end, end);
    SendMessageW(list, EM_SCROLLCARET, 0, 0);
}

bool CardDetailsBox::IsDialogMessage(MSG& msg) {
    return IsSideBoxMessage(m_box, msg);
}

INT_PTR CALLBACK CardDetailsBox::Proc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(box, GWLP_USERDATA, lParam);
        LiftDisplayLimits(box, kCardDetailsControls.data(), kCardDetailsControls.size());
        return TRUE;
    }
    auto* self = reinterpret_cast<CardDetailsBox*>(GetWindowLongPtrW(box, GWLP_USERDATA));
    if (message == WM_SIZE) {
        LayOut(box);
        return TRUE;
    }
    if (self == nullptr || message != WM_COMMAND) {
        return FALSE;
    }
    if (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK) {
        ShowWindow(box, SW_HIDE);  // its close box and Escape
        return TRUE;
    }
    if (LOWORD(wParam) == IDC_FULL_NUMBERS && HIWORD(wParam) == BN_CLICKED) {
        self->Refresh();
        return TRUE;
    }
    return FALSE;
}

}  // namespace tarvik::win
