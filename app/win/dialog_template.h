#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "app/layout.h"

namespace tarvik::win {

// The window class (its system atom) and styles a control of a template table gets,
// derived from its kind and style.
struct Win32Control {
    WORD classAtom;  // 0x0080 button, 0x0081 edit, 0x0082 static, 0x0085 combo box
    const wchar_t* className;
    DWORD style;
    DWORD exStyle;
};
Win32Control Win32ControlOf(const ControlSpec& spec);

// A dialog's own record: caption, size in dialog units, styles.
struct DialogFrame {
    std::string caption;  // UTF-8
    int width;
    int height;
    DWORD style;
    DWORD exStyle;
};
DialogFrame MainDialogFrame();
DialogFrame AboutDialogFrame();

// The display edits of a dialog made from the table take all the text they are given:
// the edit control's default limit (32,767 characters; 30,000 under Wine) would drop
// what is appended past it without a word.
void LiftDisplayLimits(HWND dialog, const ControlSpec* controls, std::size_t count);

// An extended dialog template in memory, with the dialog font, built from a table.
class DialogTemplate {
  public:
    DialogTemplate(const DialogFrame& frame, const ControlSpec* controls, std::size_t count);
    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(m_words.data()); }

  private:
    void Put(WORD w) { m_words.push_back(w); }
    void PutDword(DWORD d);
    void PutText(const std::wstring& text);
    void AlignDword();

    std::vector<WORD> m_words;
};

std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);

}  // namespace tarvik::win
