#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>

#include "app/layout.h"
#include "logic/controls.h"
#include "text/text_codec.h"

namespace tarvik::win {

// The control operations of the dialog logic on the Win32 dialog's controls. Texts
// cross as bytes: the reader's texts (prefix and suffix edits, card data) in the
// reader's encoding, the program's own in UTF-8; "\r\n" is a line break.
class Win32Controls : public Controls {
  public:
    explicit Win32Controls(std::shared_ptr<TextCodec> codec);

    // The dialog the operations act on, just made from the main template table;
    // nullptr once it is gone.
    void SetDialog(HWND dialog);
    HWND Dialog() const { return m_dialog; }
    bool Ended() const { return m_ended; }

    void SetText(int id, const std::string& text) override;
    void AppendText(int id, const std::string& text) override;
    std::string GetText(int id) const override;
    void Enable(int id, bool enabled) override;
    bool IsEnabled(int id) const override;
    void SetCheck(int id, bool checked) override;
    bool GetCheck(int id) const override;
    void AddItem(int id, const std::string& text) override;
    void SelectItem(int id, int index) override;
    int GetSelection(int id) const override;
    void LimitText(int id, int maxChars) override;
    void MessageBox(const std::string& text, const std::string& title) override;
    void StartTimer(int timerId, int periodMs) override;
    void StopTimer(int timerId) override;
    void Trace(const std::string& line) override;
    void Pause(int ms) override;
    void EndDialog() override;

    // The "Application Error" box of a failed port call.
    void ShowApplicationError(const std::string& text);

    // The operator changed a prefix or suffix edit: the change stays unless it brings a
    // character the reader's encoding lacks or goes over the limit, which counts the
    // bytes the reader gets (texts the program sets are taken whole, and an over-long
    // one can still be shortened).
    void AffixEdited(int id);

  private:
    HWND Item(int id) const { return m_dialog != nullptr ? GetDlgItem(m_dialog, id) : nullptr; }
    ControlKind KindOf(int id) const;
    std::wstring WindowText(int id) const;

    struct Affix {
        std::wstring accepted;
        std::size_t acceptedBytes = 0;
        std::size_t limit = 32767;
    };

    std::shared_ptr<TextCodec> m_codec;
    std::map<int, ControlKind> m_kinds;
    std::map<int, Affix> m_affixes;
    bool m_settingText = false;
    HWND m_dialog = nullptr;
    bool m_ended = false;
};

}  // namespace tarvik::win
