// The Win32 controls on the main dialog as the dialog manager builds it from the
// template table, driven through the control operations the dialog logic uses.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/layout.h"
#include "app/win/dialog_template.h"
#include "app/win/win_controls.h"
#include "logic/control_ids.h"

namespace tarvik::win {
namespace {

INT_PTR CALLBACK PlainDialog(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

class MainDialogControls : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        std::shared_ptr<TextCodec> codec = TextCodec::Open("CP1252", "UTF-8", error);
        ASSERT_TRUE(codec) << error;
        DialogFrame frame = MainDialogFrame();
        frame.style &= ~WS_VISIBLE;
        const DialogTemplate tmpl(frame, kMainDialogControls.data(), kMainDialogControls.size());
        m_dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), tmpl.get(), nullptr,
                                              &PlainDialog, 0);
        ASSERT_NE(m_dialog, nullptr);
        m_controls = std::make_unique<Win32Controls>(codec);
        m_controls->SetDialog(m_dialog);
    }
    void TearDown() override {
        if (m_dialog != nullptr) {
            DestroyWindow(m_dialog);
        }
    }

    HWND m_dialog = nullptr;
    std::unique_ptr<Win32Controls> m_controls;
};

// Control bytes are shown as \xHH, four characters each: 45 such swipes go well past
// the edit control's default limit (32,767 characters, 30,000 under Wine).
TEST_F(MainDialogControls, DataDisplayKeepsEverySwipeAppended) {
    const std::string swipe = "%B" + std::string(200, '\x01') + "?\r\n\r\n";
    std::string appended;
    for (int i = 0; i < 45; ++i) {
        m_controls->AppendText(IDC_DATA_DISPLAY, swipe);
        appended += swipe;
    }
    m_controls->AppendText(IDC_DATA_DISPLAY, "%BLAST^SWIPE?");
    appended += "%BLAST^SWIPE?";

    EXPECT_GT(GetWindowTextLengthW(GetDlgItem(m_dialog, IDC_DATA_DISPLAY)), 36000);
    const std::string shown = m_controls->GetText(IDC_DATA_DISPLAY);
    ASSERT_EQ(shown.size(), appended.size());
    EXPECT_TRUE(shown == appended);  // not printed: too long to read
}

}  // namespace
}  // namespace tarvik::win
