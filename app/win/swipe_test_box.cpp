/*
 * Runs the Swipe test side box, a dialog built from the control table below. Its three bars, the
 * threshold's up-down and the bytes list are made in code at WM_INITDIALOG, and everything is laid
 * out again on each WM_SIZE. Open makes the window once, builds the keyboard-layout check the
 * first time and fills its choices, places the box beside the owner, then refreshes. The session
 * watch set in the constructor calls Refresh, which does nothing while the box is hidden.
 * Otherwise it rewrites every text, caches each bar's fill and state for owner drawing, and
 * rebuilds the bytes list. Proc finds the object through the window's user data and hands commands
 * to OnCommand.
 */
#include "app/win/swipe_test_box.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "app/layout.h"
#include "app/win/dialog_template.h"
#include "app/win/placement.h"
#include "app/win/side_box.h"
#include "logic/keyboard_layout_view.h"
#include "logic/swipe_test_session.h"

namespace tarvik::win {

namespace {

using Box = SwipeTestBox;

// The template size in dialog units; LayOut and LeastClient measure the box's actual size against
// it.
constexpr int kBoxWidth = 320;
constexpr int kBoxHeight = 289;
// The first track row's top. Each later row is kTrackStep lower, and LayOutAcross and
// CreateCommonControls compute the bar tops the same way.
constexpr int kTrackTop = 34;
constexpr int kTrackStep = 25;

// clang-format off
#define TRACK_ROW(n, y) \
    {Box::TrackControl(Box::IDC_SWIPE_TRACK_LABEL, n), nullptr, ControlKind::Static, "Track " #n, 7, y + 1, 30, 9, kNoStyle, TextColour::Default}, \
    {Box::TrackControl(Box::IDC_SWIPE_TRACK_RATE, n), nullptr, ControlKind::Static, nullptr, 196, y + 1, 40, 9, kNoStyle, TextColour::Default}, \
    {Box::TrackControl(Box::IDC_SWIPE_TRACK_GOOD, n), nullptr, ControlKind::Static, nullptr, 238, y + 1, 75, 9, kNoStyle, TextColour::Default}, \
    {Box::TrackControl(Box::IDC_SWIPE_TRACK_FAULTS, n), nullptr, ControlKind::Static, nullptr, 40, y + 12, 273, 9, kNoStyle, TextColour::Default}
// There are 4 header controls, 4 per track for 3 tracks, and 9 more, making 25. TemplatePlace
// searches only this table. The combo box's height of 100 includes its drop-down list.
const std::array<ControlSpec, 25> kSwipeTestControls = {{
    {Box::IDC_SWIPE_STATUS, nullptr, ControlKind::Static, nullptr, 7, 8, 150, 9, kNoStyle, TextColour::Default},
    {Box::IDC_SWIPE_THRESHOLD_LABEL, nullptr, ControlKind::Static, "&Pass at (%):", 196, 8, 60, 9, kNoStyle, TextColour::Default},
    {Box::IDC_SWIPE_THRESHOLD, nullptr, ControlKind::DigitsEdit, "95", 258, 6, 55, 12, kTabStop, TextColour::Default},
    {Box::IDC_SWIPE_TOTALS, nullptr, ControlKind::Static, nullptr, 7, 21, 306, 9, kNoStyle, TextColour::Default},
    TRACK_ROW(1, kTrackTop),
    TRACK_ROW(2, kTrackTop + kTrackStep),
    TRACK_ROW(3, kTrackTop + 2 * kTrackStep),
    {Box::IDC_SWIPE_BYTES_LABEL, nullptr, ControlKind::Static, "&Last swipe:", 7, 111, 100, 9, kNoStyle, TextColour::Default},
    {Box::IDC_SWIPE_LAYOUT, nullptr, ControlKind::Static, nullptr, 7, 228, 110, 9, kNoStyle, TextColour::Default},
    {Box::IDC_SWIPE_LAYOUT_LABEL, nullptr, ControlKind::Static, "Check &layout:", 120, 228, 50, 9, kNoStyle, TextColour::Default},
    {Box::IDC_SWIPE_LAYOUT_CHOICE, nullptr, ControlKind::ComboBox, nullptr, 172, 226, 60, 100, kTabStop, TextColour::Default},
    {Box::IDC_SWIPE_LAYOUT_CHANGED, nullptr, ControlKind::Static, nullptr, 7, 241, 306, 9, kNoStyle, TextColour::Default},
    {Box::IDC_SWIPE_TYPED, nullptr, ControlKind::Static, nullptr, 7, 254, 306, 9, kNoStyle, TextColour::Default},
    {Box::IDC_SWIPE_FULL_NUMBERS, nullptr, ControlKind::CheckBox, "Show full numbers", 7, 270, 110, 10, kTabStop, TextColour::Default},
    {Box::IDC_SWIPE_RESET, nullptr, ControlKind::PushButton, "Reset counts", 173, 268, 66, 14, kTabStop, TextColour::Default},
    {Box::IDC_SWIPE_SAVE, nullptr, ControlKind::PushButton, "Save report\xE2\x80\xA6", 245, 268, 68, 14, kTabStop, TextColour::Default},
}};
#undef TRACK_ROW
// clang-format on

// The place of a control given in dialog units, in pixels.
RECT Pixels(HWND box, int x, int y, int w, int h) {
    // MapDialogRect converts in place using the box's font. Callers pass zero sizes to convert a
    // lone offset, then read it from left or top.
    RECT r{x, y, x + w, y + h};
    MapDialogRect(box, &r);
    return r;
}

// A control made in code, put right after `after` in the tab order and for assistive
// technology, which names a control by the label before it.
HWND MakeAfter(HWND box, HWND after, const wchar_t* cls, const wchar_t* text, DWORD style,
               DWORD exStyle, int id, const RECT& at) {
    // The control is a child of the box, so it is destroyed with it.
    HWND control = CreateWindowExW(
        exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, at.left, at.top, at.right - at.left,
        at.bottom - at.top, box, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
        reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(box, GWLP_HINSTANCE)), nullptr);
    if (control != nullptr) {
        // A control made by CreateWindowExW does not take the dialog's font by itself, so the font
        // is copied from the box.
        SendMessageW(control, WM_SETFONT, SendMessageW(box, WM_GETFONT, 0, 0), FALSE);
        // Inserting after `after` in the Z order also places the control after it in the dialog's
        // tab order.
        SetWindowPos(control, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    return control;
}

// The column's width is in pixels, and the subitem index equals the insert position.
void AddColumn(HWND list, int index, const wchar_t* title, int width) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = const_cast<wchar_t*>(title);
    column.cx = width;
    column.iSubItem = index;
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&column));
}

std::string Narrow(const wchar_t* wide) {
    // The first call asks for the size including the terminating null. A result of 1 or less means
    // an empty or failed conversion, which yields an empty string.
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return {};
    }
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), size, nullptr, nullptr);
    // Drops the null that the -1 length made WideCharToMultiByte write.
    out.pop_back();
    return out;
}

void SetText(HWND box, int id, const std::string& utf8) {
    SetDlgItemTextW(box, id, Wide(utf8).c_str());
}

// How far the track bars may narrow: below their template width by this, in dialog
// units, all else still shows whole.
constexpr int kBarGive = 80;
// The bar's template width; CreateCommonControls makes the bars this wide too.
constexpr int kBarWidth = 152;
// These are the bytes list's template top and height, matching the place CreateCommonControls
// gives it.
constexpr int kListTop = 122;
constexpr int kListHeight = 100;
constexpr int kLeastRows = 5;

// Kept leaves a control unmoved, Follows shifts it right by the width change, and Stretches widens
// it by that change.
enum class Across { Kept, Follows, Stretches };

// Where a control of the table is in the template, in pixels.
RECT TemplatePlace(HWND box, int id) {
    // A linear search of the table. An id that is not in it, such as a bar, the up-down or the
    // bytes list, returns an empty RECT.
    for (const ControlSpec& spec : kSwipeTestControls) {
        if (spec.id == id) {
            return Pixels(box, spec.x, spec.y, spec.w, spec.h);
        }
    }
    return {};
}

void MoveControl(HWND box, int id, int x, int y, int w, int h) {
    if (HWND control = GetDlgItem(box, id)) {
        SetWindowPos(control, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// Across: the controls right of the bars keep to the right edge, the bars and the lines
// of text take the width the box has over or under its template's.
void LayOutAcross(HWND box, int dx) {
    // Every call starts from template places rather than current ones, so repeated resizes never
    // accumulate. The width change dx may be negative.
    std::vector<std::pair<int, Across>> rows{{Box::IDC_SWIPE_THRESHOLD_LABEL, Across::Follows},
                                             {Box::IDC_SWIPE_THRESHOLD, Across::Follows},
                                             {Box::IDC_SWIPE_TOTALS, Across::Stretches},
                                             {Box::IDC_SWIPE_LAYOUT_CHANGED, Across::Stretches},
                                             {Box::IDC_SWIPE_TYPED, Across::Stretches}};
    for (int n = 1; n <= 3; ++n) {
        rows.push_back({Box::TrackControl(Box::IDC_SWIPE_TRACK_RATE, n), Across::Follows});
        rows.push_back({Box::TrackControl(Box::IDC_SWIPE_TRACK_GOOD, n), Across::Follows});
        rows.push_back({Box::TrackControl(Box::IDC_SWIPE_TRACK_FAULTS, n), Across::Stretches});
        const int y = kTrackTop + (n - 1) * kTrackStep;
        // The bars are not in the table, so their template place is rebuilt here from the same
        // numbers CreateCommonControls uses. The bar width then changes by dx.
        const RECT bar = Pixels(box, 40, y, kBarWidth, 11);
        MoveControl(box, Box::TrackControl(Box::IDC_SWIPE_TRACK_BAR, n), bar.left, bar.top,
                    bar.right - bar.left + dx, bar.bottom - bar.top);
    }
    for (const auto& [id, how] : rows) {
        const RECT r = TemplatePlace(box, id);
        MoveControl(box, id, r.left + (how == Across::Follows ? dx : 0), r.top,
                    r.right - r.left + (how == Across::Stretches ? dx : 0), r.bottom - r.top);
    }
    // The status line up to the threshold's label.
    const RECT status = TemplatePlace(box, Box::IDC_SWIPE_STATUS);
    const RECT label = TemplatePlace(box, Box::IDC_SWIPE_THRESHOLD_LABEL);
    const RECT gap = Pixels(box, 2, 0, 0, 0);
    // The status line's width ends 2 dialog units short of the threshold label's shifted left
    // edge.
    MoveControl(box, Box::IDC_SWIPE_STATUS, status.left, status.top,
                label.left + dx - gap.left - status.left, status.bottom - status.top);
    // The arrows go with their field.
    HWND spin = GetDlgItem(box, Box::IDC_SWIPE_THRESHOLD_SPIN);
    // The edit has just moved. Setting the buddy again lets the UDS_ALIGNRIGHT up-down place
    // itself against the edit's new edge.
    SendMessageW(spin, UDM_SETBUDDY,
                 reinterpret_cast<WPARAM>(GetDlgItem(box, Box::IDC_SWIPE_THRESHOLD)), 0);
}

// The client size below which something would be cut: the bars at their narrowest, the
// bytes list five rows tall.
SIZE LeastClient(HWND box) {
    // The width is the template width less kBarGive. The height swaps the list's 100-unit template
    // height for five rows.
    const RECT full = Pixels(box, 0, 0, kBoxWidth, kBoxHeight);
    const RECT give = Pixels(box, kBarGive, 0, 0, kListHeight);
    HWND list = GetDlgItem(box, Box::IDC_SWIPE_BYTES);
    const DWORD rows = static_cast<DWORD>(
        SendMessageW(list, LVM_APPROXIMATEVIEWRECT, kLeastRows, MAKELPARAM(-1, -1)));
    // Adds the client edge's top and bottom and room for a horizontal scroll bar to the rows.
    const int edges = 2 * GetSystemMetrics(SM_CYEDGE) + GetSystemMetrics(SM_CYHSCROLL);
    const int listHeight = HIWORD(rows) + edges;
    // For example, if the template height maps to 470 pixels, the list's 100 units to 163 and five
    // rows with edges come to 110, the least height is 470 - 163 + 110 = 417.
    return {full.right - give.left, full.bottom - give.bottom + listHeight};
}

// The check box and the buttons keep to the bottom, the buttons to the right; where
// the row begins.
int LayOutBottomRow(HWND box, const RECT& client, const RECT& margin) {
    // Each with its distance from the right edge in dialog units; 0: kept at the left.
    const std::array<std::pair<int, int>, 3> anchored{{{Box::IDC_SWIPE_RESET, kBoxWidth - 173},
                                                       {Box::IDC_SWIPE_SAVE, kBoxWidth - 245},
                                                       {Box::IDC_SWIPE_FULL_NUMBERS, 0}}};
    // bottom ends as the highest top in the row. resetLeft starts at the client's right edge.
    int bottom = client.bottom;
    int resetLeft = client.right;
    for (const auto& [id, fromRight] : anchored) {
        HWND control = GetDlgItem(box, id);
        const RECT r = TemplatePlace(box, id);
        // Each control's bottom sits one 7-unit margin above the client bottom. margin.top holds
        // the vertical margin in pixels.
        const int y = client.bottom - margin.top - (r.bottom - r.top);
        // Buttons keep their template distance from the right edge but never go left of the
        // margin. Reset, for example, stays 320 - 173 = 147 units from the right.
        const int x =
            fromRight == 0
                ? r.left
                : std::max(static_cast<int>(margin.left),
                           static_cast<int>(client.right - Pixels(box, fromRight, 0, 0, 0).left));
        // The check box ends short of the buttons.
        const int w = fromRight == 0 ? std::min(static_cast<int>(r.right - r.left),
                                                static_cast<int>(resetLeft - margin.left))
                                     : r.right - r.left;
        // Reset comes before the check box in `anchored`, so resetLeft is known by the time the
        // check box is sized.
        if (id == Box::IDC_SWIPE_RESET) {
            resetLeft = x;
        }
        SetWindowPos(control, nullptr, x, y, w, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
        bottom = std::min(bottom, y);
    }
    return bottom;
}

// The layout line and the typed swipe keep their distance above the bottom row, which
// begins at `rowTop`; where the first of them begins.
int LayOutAboveBottom(HWND box, int rowTop) {
    // The bottom row's template top. The y values below repeat the table's and must change with
    // it.
    constexpr int kBottomRow = 268;
    const std::array<std::pair<int, int>, 5> aboveBottom{{{Box::IDC_SWIPE_LAYOUT, 228},
                                                          {Box::IDC_SWIPE_LAYOUT_LABEL, 228},
                                                          {Box::IDC_SWIPE_LAYOUT_CHOICE, 226},
                                                          {Box::IDC_SWIPE_LAYOUT_CHANGED, 241},
                                                          {Box::IDC_SWIPE_TYPED, 254}}};
    int bottom = rowTop;
    for (const auto& [id, y] : aboveBottom) {
        HWND control = GetDlgItem(box, id);
        RECT r;
        // The current left edge is kept, as LayOutAcross has already set it, read in client
        // coordinates. Only the top changes.
        GetWindowRect(control, &r);
        MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&r), 2);
        // Each control keeps its template gap above the row. The typed line, for example, stays
        // 268 - 254 = 14 units above rowTop.
        const int at = rowTop - Pixels(box, 0, kBottomRow - y, 0, 0).top;
        SetWindowPos(control, nullptr, r.left, at, 0, 0,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
        // Returns the topmost of these lines so the list can end above it.
        bottom = std::min(bottom, at);
    }
    return bottom;
}

// The bottom rows keep to the bottom; the bytes list takes what the box's size leaves
// between its label and them.
void LayOut(HWND box) {
    HWND list = GetDlgItem(box, Box::IDC_SWIPE_BYTES);
    // Until CreateCommonControls has made the list, a WM_SIZE leaves everything as it is.
    if (list == nullptr) {
        return;
    }
    const SIZE least = LeastClient(box);
    ScrollToTop(box);
    RECT client;
    GetClientRect(box, &client);
    // Never laid out smaller than its least size: below it, the box scrolls.
    client.right = std::max(client.right, least.cx);
    // Both axes are clamped separately, so a box only too narrow still lays out its full height.
    client.bottom = std::max(client.bottom, least.cy);
    const RECT margin = Pixels(box, 7, 7, 0, 0);
    const RECT top = Pixels(box, 0, kListTop, 0, 0);
    const RECT full = Pixels(box, 0, 0, kBoxWidth, kBoxHeight);
    // dx is the client width over the template width in pixels. With the clamp above it is never
    // below minus the mapped kBarGive.
    LayOutAcross(box, client.right - full.right);
    // The bottom row is placed first, because the lines above it are placed from its top.
    const int bottom = LayOutAboveBottom(box, LayOutBottomRow(box, client, margin));
    // The list runs from its template top to one margin above the topmost line, and across between
    // the margins. Both sizes are clamped at 0.
    SetWindowPos(list, nullptr, margin.left, top.top,
                 std::max(0, static_cast<int>(client.right - 2 * margin.left)),
                 std::max(0, static_cast<int>(bottom - margin.top - top.top)),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SetScrollHeight(box, least.cy);
}

}  // namespace

SwipeTestBox::SwipeTestBox(HINSTANCE instance, SwipeTestSession& session)
    : m_instance(instance), m_session(session) {
    // Refresh returns at once while the window is missing or hidden, so session changes before the
    // box opens cost nothing.
    m_watch.emplace(m_session, [this] { Refresh(); });
}

SwipeTestBox::~SwipeTestBox() {
    // The watch is dropped before the window, so no session change can reach Refresh while the box
    // is being destroyed.
    m_watch.reset();
    Destroy();
}

void SwipeTestBox::Destroy() {
    DestroySideBox(m_box);
}

void SwipeTestBox::Open(HWND owner) {
    // The window is made once; later calls show the same window with its controls as they were.
    if (m_box == nullptr) {
        // Registers the list-view and up-down classes, which CreateCommonControls needs during
        // WM_INITDIALOG.
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES | ICC_UPDOWN_CLASS};
        InitCommonControlsEx(&icc);
        // Its template's size is the size it prefers; its least size shows all of it.
        const SideBoxTemplate box{"Swipe test",
                                  kBoxWidth,
                                  kBoxHeight,
                                  kSwipeTestControls.data(),
                                  kSwipeTestControls.size(),
                                  &LeastClient};
        // WM_INITDIALOG runs before CreateDialogIndirectParamW returns. By then it has stored
        // m_box, made the code-made controls and laid them out.
        m_box = CreateSideBox(m_instance, owner, box, &SwipeTestBox::Proc, this, m_sizes);
        if (m_box == nullptr) {
            return;
        }
    }
    // Unticked on every open, so the digits start masked.
    CheckDlgButton(m_box, IDC_SWIPE_FULL_NUMBERS, BST_UNCHECKED);
    if (!m_keyboard) {
        m_keyboard = std::make_unique<KeyboardLayoutCheck>();
        // The choice list is filled only when the check is first made, so its entries are never
        // added twice.
        FillLayoutChoice();
    }
    ShowBeside(m_box, owner, m_sizes.minimum, m_sizes.preferred);
    // Refresh runs after the box is shown, since it does nothing while the box is hidden.
    Refresh();
}

// The layouts the system knows, the computer's own chosen.
void SwipeTestBox::FillLayoutChoice() {
    const KeyboardLayoutView v = m_keyboard->View(m_session, false);
    HWND choice = GetDlgItem(m_box, IDC_SWIPE_LAYOUT_CHOICE);
    for (const std::string& name : v.choices) {
        SendMessageW(choice, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(name).c_str()));
    }
    // When no entry matches, CB_FINDSTRINGEXACT gives CB_ERR, and CB_SETCURSEL with that value
    // leaves nothing selected.
    const LRESULT at = SendMessageW(choice, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                    reinterpret_cast<LPARAM>(Wide(v.chosen).c_str()));
    SendMessageW(choice, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
}

// The layout line; changed characters between "[" and "]", the card masked as the
// bytes list is.
void SwipeTestBox::RefreshKeyboard(bool full) {
    // Nothing happens until Open has made m_keyboard.
    if (!m_keyboard) {
        return;
    }
    const KeyboardLayoutView v = m_keyboard->View(m_session, full);
    SetText(m_box, IDC_SWIPE_LAYOUT, v.computerLayout);
    SetText(m_box, IDC_SWIPE_LAYOUT_CHANGED, v.changedText);
    SetText(m_box, IDC_SWIPE_TYPED, v.typedMarked);
}

// The controls the template cannot describe: the bars, the threshold's arrows, the
// bytes list.
void SwipeTestBox::CreateCommonControls() {
    HWND box = m_box;
    for (int n = 1; n <= 3; ++n) {
        const int y = kTrackTop + (n - 1) * kTrackStep;
        // Each bar comes right after its track label in the tab order. It is owner-drawn from
        // m_bars in DrawBar.
        MakeAfter(box, GetDlgItem(box, TrackControl(IDC_SWIPE_TRACK_LABEL, n)), L"Static", L"",
                  SS_OWNERDRAW, 0, TrackControl(IDC_SWIPE_TRACK_BAR, n),
                  Pixels(box, 40, y, 152, 11));
    }
    HWND edit = GetDlgItem(box, IDC_SWIPE_THRESHOLD);
    // The up-down is made 10 by 12 units at the origin, and UDM_SETBUDDY then moves it against the
    // edit.
    HWND spin = MakeAfter(box, edit, UPDOWN_CLASSW, L"",
                          UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS, 0,
                          IDC_SWIPE_THRESHOLD_SPIN, Pixels(box, 0, 0, 10, 12));
    SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
    // Allows 0 to 100 percent. The 3-character limit fits "100".
    SendMessageW(spin, UDM_SETRANGE32, 0, 100);
    SendMessageW(spin, UDM_SETPOS32, 0, kDefaultThresholdPercent);
    SendMessageW(edit, EM_SETLIMITTEXT, 3, 0);

    HWND list = MakeAfter(box, GetDlgItem(box, IDC_SWIPE_BYTES_LABEL), WC_LISTVIEWW, L"",
                          WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER,
                          WS_EX_CLIENTEDGE, IDC_SWIPE_BYTES, Pixels(box, 7, 122, 306, 100));
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    // The Offset column is 60 units wide, and the Hex and Text columns each take the pixel width
    // of units 60 to 90.
    const RECT widths = Pixels(box, 60, 0, 30, 0);
    AddColumn(list, 0, L"Offset", widths.left);
    AddColumn(list, 1, L"Hex", widths.right - widths.left);
    AddColumn(list, 2, L"Text", widths.right - widths.left);
}

int SwipeTestBox::Threshold() const {
    BOOL ok = FALSE;
    // Non-digit or empty text makes ok FALSE. A value over 100 is capped at 100.
    const UINT value = GetDlgItemInt(m_box, IDC_SWIPE_THRESHOLD, &ok, FALSE);
    // While the field is empty (being typed in) the default holds.
    return ok ? static_cast<int>(std::min<UINT>(value, 100)) : kDefaultThresholdPercent;
}

void SwipeTestBox::Refresh() {
    if (m_box == nullptr || !IsWindowVisible(m_box)) {
        return;
    }
    const bool full = IsDlgButtonChecked(m_box, IDC_SWIPE_FULL_NUMBERS) == BST_CHECKED;
    const SwipeTestView view = ViewOf(m_session, Threshold(), full);
    SetText(m_box, IDC_SWIPE_STATUS, view.status);
    SetText(m_box, IDC_SWIPE_TOTALS, view.totals);
    RefreshKeyboard(full);
    for (int n = 1; n <= 3; ++n) {
        const TrackRow& row = view.tracks[static_cast<std::size_t>(n - 1)];
        // Caches the fill and state for DrawBar, which runs later on WM_DRAWITEM.
        m_bars[static_cast<std::size_t>(n - 1)] = {row.fill, row.state};
        const char* verdict = row.state == BarState::Pass   ? ", pass"
                              : row.state == BarState::Fail ? ", fail"
                                                            : "";
        // Its text is what assistive technology reads for the bar.
        SetText(m_box, TrackControl(IDC_SWIPE_TRACK_BAR, n),
                row.label + " read rate: " + row.rate + verdict);
        // Invalidating the bar makes it repaint with the new fill.
        InvalidateRect(GetDlgItem(m_box, TrackControl(IDC_SWIPE_TRACK_BAR, n)), nullptr, TRUE);
        SetText(m_box, TrackControl(IDC_SWIPE_TRACK_RATE, n), row.rate);
        SetText(m_box, TrackControl(IDC_SWIPE_TRACK_GOOD, n), row.goodText);
        SetText(m_box, TrackControl(IDC_SWIPE_TRACK_FAULTS, n), row.faultText);
    }

    HWND list = GetDlgItem(m_box, IDC_SWIPE_BYTES);
    // Redraw stays off while the list is cleared and refilled, then is turned back on and the list
    // invalidated, so it paints once.
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    int index = 0;
    for (const ByteRow& b : view.bytes) {
        const std::array<std::wstring, 3> cells{Wide(b.offset), Wide(b.hex), Wide(b.text)};
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        // Rows are appended in view order, so each row's index is its position.
        item.iItem = index;
        item.pszText = const_cast<wchar_t*>(cells[0].c_str());
        // Inserting sets only the first column; the other two are set afterwards with
        // LVM_SETITEMTEXTW on the same index.
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        for (int sub = 1; sub < 3; ++sub) {
            item.iSubItem = sub;
            item.pszText = const_cast<wchar_t*>(cells[static_cast<std::size_t>(sub)].c_str());
            SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(index),
                         reinterpret_cast<LPARAM>(&item));
        }
        ++index;
    }
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

void SwipeTestBox::DrawBar(const DRAWITEMSTRUCT& item) const {
    // Recovers the track from the control id, since the ids are base + 10 * (n - 1). Track 2's
    // bar, 1132, gives (1132 - 1122) / 10 = 1.
    const int n = (static_cast<int>(item.CtlID) - IDC_SWIPE_TRACK_BAR) / 10;
    if (n < 0 || n > 2) {
        return;
    }
    const Bar& bar = m_bars[static_cast<std::size_t>(n)];
    RECT r = item.rcItem;
    // The background and a 1-pixel frame are drawn first, and the fill goes inside the frame.
    FillRect(item.hDC, &r, GetSysColorBrush(COLOR_WINDOW));
    FrameRect(item.hDC, &r, GetSysColorBrush(COLOR_BTNSHADOW));
    InflateRect(&r, -1, -1);
    // The fill is clamped to 0 to 100 first. An inner width of 200 with a fill of 37 gives 200 *
    // 37 / 100 = 74 pixels.
    r.right = r.left + (r.right - r.left) * std::clamp(bar.fill, 0, 100) / 100;
    // A zero-width fill draws nothing and makes no brush.
    if (r.right > r.left) {
        const BarColour c = ColourOf(bar.state);
        // A brush is made for each paint and deleted right after.
        HBRUSH brush = CreateSolidBrush(RGB(c.r, c.g, c.b));
        FillRect(item.hDC, &r, brush);
        DeleteObject(brush);
    }
}

namespace {

// The file dialogs' library loads when a report is first saved, not with the program:
// most sessions never save one.
bool AskSavePath(OPENFILENAMEW& ofn) {
    using GetSaveFileNameFn = BOOL(WINAPI*)(LPOPENFILENAMEW);
    // The lambda runs once, on the first call. A failed load or lookup stays null for the rest of
    // the process, and no dialog is shown.
    static const GetSaveFileNameFn getSaveFileName = [] {
        // LOAD_LIBRARY_SEARCH_SYSTEM32 loads the library only from the system directory.
        HMODULE dll = LoadLibraryExW(L"comdlg32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        FARPROC proc = dll != nullptr ? GetProcAddress(dll, "GetSaveFileNameW") : nullptr;
        return reinterpret_cast<GetSaveFileNameFn>(reinterpret_cast<void*>(proc));
    }();
    return getSaveFileName != nullptr && getSaveFileName(&ofn) != FALSE;
}

}  // namespace

void SwipeTestBox::SaveReport() {
    // The default name; this buffer, MAX_PATH long, also receives the chosen path.
    wchar_t path[MAX_PATH] = L"swipe-test.csv";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_box;
    // The filter is pairs of text and pattern, ended by a double null. lpstrDefExt adds .csv when
    // the typed name has no extension.
    ofn.lpstrFilter = L"CSV (*.csv)\0*.csv\0JSON (*.json)\0*.json\0";
    ofn.lpstrFile = path;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrTitle = L"Save report";
    ofn.lpstrDefExt = L"csv";
    // A read-only file is not offered for replacing.
    ofn.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOREADONLYRETURN |
                OFN_HIDEREADONLY;
    // A cancelled dialog returns false, and nothing is written.
    if (AskSavePath(ofn)) {
        SaveReportTo(path);
    }
}

bool SwipeTestBox::SaveReportTo(const std::wstring& path) {
    const std::string report = ReportOf(m_session, ReportKindOf(Utf8(path)));
    // A read-only file fails to open here rather than being replaced.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD error = ERROR_SUCCESS;
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
    } else {
        DWORD written = 0;
        // A short write counts as a failure even when WriteFile succeeds.
        if (!WriteFile(file, report.data(), static_cast<DWORD>(report.size()), &written, nullptr) ||
            written != report.size()) {
            // When the last error reads ERROR_SUCCESS, as after a short but successful write,
            // ERROR_WRITE_FAULT is reported.
            error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
        }
        // A close failure counts only when nothing failed before it, so the first error is the one
        // reported.
        if (!CloseHandle(file) && error == ERROR_SUCCESS) {
            error = GetLastError();
        }
    }
    if (error == ERROR_SUCCESS) {
        return true;
    }
    wchar_t* reason = nullptr;
    // The system allocates the text, and LocalFree below releases it. When no text was made,
    // reason stays null.
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&reason), 0, nullptr);
    std::wstring why = reason != nullptr ? reason : L"error " + std::to_wstring(error);
    LocalFree(reason);
    // Trailing line breaks and periods are stripped, so the message ends with exactly the one
    // period added below.
    while (!why.empty() && (why.back() == L'\n' || why.back() == L'\r' || why.back() == L'.')) {
        why.pop_back();
    }
    const std::wstring text = L"The report could not be saved to " + path + L": " + why + L".";
    MessageBoxW(m_box, text.c_str(), L"Save report", MB_OK | MB_ICONWARNING);
    return false;
}

bool SwipeTestBox::IsDialogMessage(MSG& msg) {
    return IsSideBoxMessage(m_box, msg);
}

INT_PTR CALLBACK SwipeTestBox::Proc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // lParam is the `self` given to CreateSideBox. Storing it in the window's user data lets
        // later messages find the object.
        SetWindowLongPtrW(box, GWLP_USERDATA, lParam);
        auto* self = reinterpret_cast<SwipeTestBox*>(lParam);
        // m_box is set here because CreateSideBox has not returned yet, and CreateCommonControls
        // and LayOut both need it.
        self->m_box = box;
        self->CreateCommonControls();
        LayOut(box);
        return TRUE;
    }
    auto* self = reinterpret_cast<SwipeTestBox*>(GetWindowLongPtrW(box, GWLP_USERDATA));
    // WM_SIZE is handled before the self check, since LayOut needs only the window.
    if (message == WM_SIZE) {
        LayOut(box);
        return TRUE;
    }
    if (OnScroll(box, message, wParam)) {
        return TRUE;
    }
    // Messages that come before WM_INITDIALOG find no object and get default handling.
    if (self == nullptr) {
        return FALSE;
    }
    if (message == WM_DRAWITEM) {
        self->DrawBar(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    }
    if (message != WM_COMMAND) {
        return FALSE;
    }
    // LOWORD is the control id and HIWORD the notification code.
    return self->OnCommand(LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
}

bool SwipeTestBox::OnCommand(int id, int code) {
    // The close box and Escape hide the box rather than destroy it, so Open shows the same window
    // again. onClosed runs after the box is hidden.
    if (id == IDCANCEL || id == IDOK) {
        ShowWindow(m_box, SW_HIDE);  // its close box and Escape
        if (onClosed) {
            onClosed();
        }
        return true;
    }
    // Ticking full numbers or editing the threshold rebuilds the view. An empty field shows the
    // default threshold meanwhile.
    if ((id == IDC_SWIPE_FULL_NUMBERS && code == BN_CLICKED) ||
        (id == IDC_SWIPE_THRESHOLD && code == EN_CHANGE)) {
        Refresh();
        return true;
    }
    if (id == IDC_SWIPE_LAYOUT_CHOICE && code == CBN_SELCHANGE && m_keyboard) {
        OnLayoutChosen();
        return true;
    }
    if (id == IDC_SWIPE_RESET && code == BN_CLICKED) {
        // Nothing is redrawn here directly.
        m_session.Reset();
        return true;
    }
    if (id == IDC_SWIPE_SAVE && code == BN_CLICKED) {
        SaveReport();
        return true;
    }
    return false;
}

void SwipeTestBox::OnLayoutChosen() {
    HWND choice = GetDlgItem(m_box, IDC_SWIPE_LAYOUT_CHOICE);
    const LRESULT at = SendMessageW(choice, CB_GETCURSEL, 0, 0);
    wchar_t name[64] = {};
    // The name is read only when there is a selection and its length fits the 64-character buffer
    // with its null. Otherwise the choice is ignored.
    if (at >= 0 && SendMessageW(choice, CB_GETLBTEXTLEN, static_cast<WPARAM>(at), 0) < 64) {
        SendMessageW(choice, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(name));
        // The name is converted to UTF-8 for the check, then Refresh rewrites the layout lines.
        m_keyboard->Choose(Narrow(name));
        Refresh();
    }
}

}  // namespace tarvik::win
