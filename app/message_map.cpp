#include "app/message_map.h"

#include "logic/control_ids.h"
#include "logic/setting_controls.h"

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
    {IDC_RESET, kClicked, &CTarvikDlg::OnRestoreDefaults},
    {IDC_AFFIX_SETUP, kClicked, &CTarvikDlg::OnAffixSetUp},
    {IDC_T1_ENTER, kClicked, &CTarvikDlg::OnIgnoredCommand},
    {IDC_BUZZ_TIME_OFF, kClicked, &CTarvikDlg::OnBuzzTimeOff},
    {IDC_BUZZ_TIME_SETUP, kClicked, &CTarvikDlg::OnBuzzTimeSetup},
    {IDC_ALARM, kClicked, &CTarvikDlg::OnAlarm},
    {IDC_T2_ENTER, kClicked, &CTarvikDlg::OnIgnoredCommand},
    {IDC_T1_PREFIX, kTextChanged, &CTarvikDlg::OnIgnoredCommand},
    {IDC_T3_ENTER, kClicked, &CTarvikDlg::OnIgnoredCommand},
    {IDC_DATA_DISPLAY, kTextChanged, &CTarvikDlg::OnIgnoredCommand},
    // A group box: never clicked in practice, but the map names it.
    {IDC_CLOSE_GROUP, kClicked, &CTarvikDlg::OnIgnoredCommand},
}};

std::optional<Notification> SettingNotification(SettingControlKind kind) {
    switch (kind) {
        case SettingControlKind::Radios:
        case SettingControlKind::CheckBox:
            return kClicked;
        case SettingControlKind::TrackCombos:
            return kChosen;
        case SettingControlKind::AffixEdits:
            break;  // only their Set Up button sends, and the map names it
    }
    return std::nullopt;
}

bool RoutesToSetting(int id, Notification notification) {
    std::size_t index = 0;
    const SettingControls* s = FindSettingControl(id, index);
    return s != nullptr && s->ids[index] == id && SettingNotification(s->kind) == notification;
}

DialogHandler HandlerFor(int id, Notification notification) {
    for (const MessageMapEntry& entry : kMessageMap) {
        if (entry.id == id && entry.notification == notification) {
            return entry.handler;
        }
    }
    return nullptr;
}

}  // namespace tarvik
