#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "logic/setting_controls.h"
#include "logic/tarvik_dlg.h"

namespace tarvik {

// What a control tells the dialog, in words both toolkits have.
enum class Notification {
    Clicked,      // a button pressed (mouse, Space, its mnemonic)
    Chosen,       // an item the operator chose in a list; the program's own choices are not
    TextChanged,  // an edit's text changed
};

using DialogHandler = void (CTarvikDlg::*)();

struct MessageMapEntry {
    int id;
    Notification notification;
    DialogHandler handler;
};

constexpr std::size_t kMessageMapSize = 15;
// The main dialog's message map, in its order: each control and notification the dialog
// handles, with its handler, but the controls of the settings table, which go to
// CTarvikDlg::OnSettingControl by their row's kind. Type(+) and Type(#) have none.
extern const std::array<MessageMapEntry, kMessageMapSize> kMessageMap;

// What a setting control of this kind tells when the operator sets it; none for the
// affix edits, whose Set Up button is in the map.
std::optional<Notification> SettingNotification(SettingControlKind kind);
// Whether what the control told goes to CTarvikDlg::OnSettingControl.
bool RoutesToSetting(int id, Notification notification);

// The handler of what the control told; nullptr when the dialog does not handle it.
DialogHandler HandlerFor(int id, Notification notification);

}  // namespace tarvik
