#pragma once

#include <string>

namespace tarvik {

// The operations the dialog logic performs on the window. Controls are named by
// their IDC_ numbers; texts are bytes in the local 8-bit encoding. The Qt window
// implements this; tests use an in-memory version.
class Controls {
  public:
    virtual ~Controls() = default;

    virtual void SetText(int id, const std::string& text) = 0;
    // Inserts at the caret, replacing the selection (the end of the text unless
    // the operator has clicked elsewhere).
    virtual void AppendText(int id, const std::string& text) = 0;
    virtual std::string GetText(int id) const = 0;
    virtual void Enable(int id, bool enabled) = 0;
    virtual bool IsEnabled(int id) const = 0;
    virtual void SetCheck(int id, bool checked) = 0;
    virtual bool GetCheck(int id) const = 0;
    virtual void AddItem(int id, const std::string& text) = 0;
    // index -1 clears the selection.
    virtual void SelectItem(int id, int index) = 0;
    // -1 when nothing is selected.
    virtual int GetSelection(int id) const = 0;
    virtual void LimitText(int id, int maxChars) = 0;

    // Modal box with an OK button; timers keep ticking while it is shown.
    virtual void MessageBox(const std::string& text, const std::string& title) = 0;
    // The same for a failed device call, titled "Application Error".
    virtual void ApplicationError(const std::string& text) {
        MessageBox(text, "Application Error");
    }

    // Starting a running timer restarts its period.
    virtual void StartTimer(int timerId, int periodMs) = 0;
    virtual void StopTimer(int timerId) = 0;

    // Debug trace line; never carries card data.
    virtual void Trace(const std::string& line) = 0;
    // Blocks the UI thread for the given time without handling messages.
    virtual void Pause(int ms) = 0;
    // Ends the dialog (and with it the program).
    virtual void EndDialog() = 0;
};

}  // namespace tarvik
