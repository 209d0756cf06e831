#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/layout.h"
#include "app/win/side_box.h"
#include "logic/swipe_test_session.h"
#include "logic/swipe_test_view.h"

namespace tarvik {

class KeyboardLayoutCheck;

namespace win {

// "Swipe test": each track's read rate as a bar, green or red against the threshold
// set here, its counts, and the last swipe's bytes with their timing, in a box of its
// own beside the main dialog. Card digits are masked unless "Show full numbers" is
// ticked; the box is clear whenever it opens. Follows the session it is given, which
// must outlive it.
class SwipeTestBox {
  public:
    enum ControlId : int {
        IDC_SWIPE_STATUS = 1101,
        IDC_SWIPE_TOTALS,
        IDC_SWIPE_THRESHOLD_LABEL,
        IDC_SWIPE_THRESHOLD,
        IDC_SWIPE_THRESHOLD_SPIN,
        IDC_SWIPE_BYTES_LABEL,
        IDC_SWIPE_BYTES,
        IDC_SWIPE_FULL_NUMBERS,
        IDC_SWIPE_RESET,
        IDC_SWIPE_SAVE,
        // What this computer types for the reader's keys.
        IDC_SWIPE_LAYOUT,
        IDC_SWIPE_LAYOUT_LABEL,
        IDC_SWIPE_LAYOUT_CHOICE,
        IDC_SWIPE_LAYOUT_CHANGED,
        IDC_SWIPE_TYPED,
        // Per track n (1..3): base + 10 * (n - 1).
        IDC_SWIPE_TRACK_LABEL = 1121,
        IDC_SWIPE_TRACK_BAR,
        IDC_SWIPE_TRACK_RATE,
        IDC_SWIPE_TRACK_GOOD,
        IDC_SWIPE_TRACK_FAULTS,
    };
    static int TrackControl(ControlId base, int track) { return base + 10 * (track - 1); }

    SwipeTestBox(HINSTANCE instance, SwipeTestSession& session);
    ~SwipeTestBox();
    SwipeTestBox(const SwipeTestBox&) = delete;
    SwipeTestBox& operator=(const SwipeTestBox&) = delete;

    // Shows the box beside `owner` (or brings it up), digits masked.
    void Open(HWND owner);
    // Rebuilds what it shows from the session while the box is shown.
    void Refresh();
    // Keyboard navigation inside the box; true when the message was its.
    bool IsDialogMessage(MSG& msg);
    void Destroy();
    HWND Handle() const { return m_box; }

    // Asks for a file name, then saves the report there.
    void SaveReport();
    // Saves the report (CSV for a ".csv" name, else JSON); a failure is told in a
    // message box. True when it was written.
    bool SaveReportTo(const std::wstring& path);

    // Called when the operator closes the box.
    std::function<void()> onClosed;

  private:
    static INT_PTR CALLBACK Proc(HWND box, UINT message, WPARAM wParam, LPARAM lParam);
    // A control's notification; true when it was the box's.
    bool OnCommand(int id, int code);
    void OnLayoutChosen();
    void CreateCommonControls();
    void DrawBar(const DRAWITEMSTRUCT& item) const;
    int Threshold() const;
    void FillLayoutChoice();
    void RefreshKeyboard(bool full);

    HINSTANCE m_instance;
    SwipeTestSession& m_session;
    std::optional<SwipeTestSession::Watch> m_watch;
    HWND m_box = nullptr;
    // Made when the box first opens: no layout data at start-up.
    std::unique_ptr<KeyboardLayoutCheck> m_keyboard;
    SideBoxSizes m_sizes;  // the least shows all of it
    struct Bar {
        int fill = 0;
        BarState state = BarState::None;
    };
    std::array<Bar, 3> m_bars{};
};

}  // namespace win
}  // namespace tarvik
