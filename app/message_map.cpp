#include "app/message_map.h"

#include "logic/control_ids.h"

namespace tarvik {

namespace {
constexpr Notification kClicked = Notification::Clicked;
constexpr Notification kChosen = Notification::Chosen;
constexpr Notification kTextChanged = Notification::TextChanged;
}  // namespace

const std::array<MessageMapEntry, kMessageMapSize> kMessageMap{{
    {IDC_CLEAR, kClicked, &CTarvikDlg::OnClear},
    {IDC_CLOSE, kClicked, &CTarvikDlg::OnCancel},
    {IDC_COM_SWITCH, kClicked, &CTarvikDlg::OnComSwitch},
    {IDC_USB_SWITCH, kClicked, &CTarvikDlg::OnUsbSwitch},
    {IDC_TRACK1_ENABLE, kChosen, &CTarvikDlg::OnTrack1Change},
    {IDC_TRACK2_ENABLE, kChosen, &CTarvikDlg::OnTrack2Change},
    {IDC_TRACK3_ENABLE, kChosen, &CTarvikDlg::OnTrack3Change},
    {IDC_RESET, kClicked, &CTarvikDlg::OnRestoreDefaults},
    {IDC_AFFIX_SETUP, kClicked, &CTarvikDlg::OnAffixSetUp},
    {IDC_FORMAT_ISO, kClicked, &CTarvikDlg::OnFormatIso},
    {IDC_FORMAT_AAMVA, kClicked, &CTarvikDlg::OnFormatAamva},
    {IDC_FORMAT_CADMV, kClicked, &CTarvikDlg::OnFormatCadmv},
    {IDC_BUZZER_ON, kClicked, &CTarvikDlg::OnBuzzerOn},
    {IDC_BUZZER_OFF, kClicked, &CTarvikDlg::OnBuzzerOff},
    {IDC_T1_ENTER, kClicked, &CTarvikDlg::OnIgnoredCommand},
    {IDC_BUZZ_TIME_OFF, kClicked, &CTarvikDlg::OnBuzzTimeOff},
    {IDC_BUZZ_TIME_SETUP, kClicked, &CTarvikDlg::OnBuzzTimeSetup},
    {IDC_ALARM, kClicked, &CTarvikDlg::OnAlarm},
    {IDC_T2_ENTER, kClicked, &CTarvikDlg::OnIgnoredCommand},
    {IDC_T1_PREFIX, kTextChanged, &CTarvikDlg::OnIgnoredCommand},
    {IDC_T3_ENTER, kClicked, &CTarvikDlg::OnIgnoredCommand},
    {IDC_SWIPE_ENTER, kClicked, &CTarvikDlg::OnSwipeEnter},
    {IDC_DATA_DISPLAY, kTextChanged, &CTarvikDlg::OnIgnoredCommand},
    // A group box: never clicked in practice, but the map names it.
    {IDC_CLOSE_GROUP, kClicked, &CTarvikDlg::OnIgnoredCommand},
}};

DialogHandler HandlerFor(int id, Notification notification) {
    for (const MessageMapEntry& entry : kMessageMap) {
        if (entry.id == id && entry.notification == notification) {
            return entry.handler;
        }
    }
    return nullptr;
}

}  // namespace tarvik
