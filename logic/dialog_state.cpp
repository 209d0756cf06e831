/*
 * Sets up the main dialog's controls and returns them to the disconnected state. InitDialog fills
 * the track lists and limits the affix and buzz-time edits. It then calls ResetToDisconnected and
 * clears the remaining link and request flags. EnableSettingsControls reverses the disabling,
 * turning on the buzzer controls only while a COM port is open. The loops reach controls through
 * the settings table, so they cover whatever that table lists.
 */
#include "logic/control_ids.h"
#include "logic/setting_controls.h"
#include "logic/tarvik_dlg.h"

namespace tarvik {

// Holds references only, so the controls and the three link objects must outlive the dialog.
CTarvikDlg::CTarvikDlg(Controls& controls, SerialLink& serial, PortLister& ports, HidLink& hid)
    : m_controls(controls), m_serial(serial), m_ports(ports), m_hid(hid) {}

void CTarvikDlg::InitDialog() {
    for (const SettingControls& s : kSettingControls) {
        if (s.kind == SettingControlKind::TrackCombos) {
            // The combo boxes sort their items: "Disable" ends up at index 0, which is
            // the value a track frame carries for a disabled track.
            ForEachId(s.ids, [this](int id) {
                m_controls.AddItem(id, "Enable");
                m_controls.AddItem(id, "Disable");
            });
        } else if (s.kind == SettingControlKind::AffixEdits) {
            ForEachId(s.ids, [this](int id) {
                m_controls.LimitText(id, static_cast<int>(kAffixMaxText));
            });
        }
    }
    m_controls.LimitText(IDC_BUZZ_TIME, 4);
    // ResetToDisconnected already clears the text-mode and probe flags. The lines after it also
    // clear the restore request and the USB connect request, which it leaves alone.
    ResetToDisconnected();
    m_log.textMode = false;
    m_probe.comOpen = false;
    m_probe.pending = false;
    m_pending.reset = false;
    m_usb.connectRequested = false;
}

void CTarvikDlg::EnableSettingsControls() {
    ForEachSettingControl([this](int id) { m_controls.Enable(id, true); });
    m_controls.Enable(IDC_RESET, true);
    // The ASCII buzzer commands are understood over the serial link only.
    if (m_probe.comOpen) {
        for (int id : {IDC_BUZZ_TIME, IDC_BUZZ_TIME_SETUP, IDC_ALARM, IDC_BUZZ_TIME_OFF}) {
            m_controls.Enable(id, true);
        }
    }
}

void CTarvikDlg::ResetToDisconnected() {
    ForEachSettingControl([this](int id) { m_controls.Enable(id, false); });
    for (int id : {IDC_RESET, IDC_BUZZ_TIME_SETUP, IDC_ALARM, IDC_BUZZ_TIME_OFF, IDC_BUZZ_TIME,
                   IDC_TYPE_PLUS, IDC_TYPE_HASH}) {
        m_controls.Enable(id, false);
    }
    ClearSettingsControls();
    m_controls.SetText(IDC_BUZZ_TIME, "");
    m_affixesShown = false;
    // Card text from the link that ended is shown now, not held for the next one.
    EndCardText();
    m_log.textMode = false;
    m_probe.comOpen = false;
    m_probe.pending = false;
    // The probe count goes back to 1 and the heartbeat misses to 0, so the next link starts
    // counting afresh.
    m_probe.count = 1;
    m_pending.heartbeatMisses = 0;
}

// Leaves every setting control showing no value: radios and check boxes unchecked, track lists
// with no selection (index -1), affix edits empty and their Enter boxes unchecked. Enabling is not
// touched here; ResetToDisconnected disables the controls separately.
void CTarvikDlg::ClearSettingsControls() {
    auto uncheck = [this](int id) { m_controls.SetCheck(id, false); };
    for (const SettingControls& s : kSettingControls) {
        switch (s.kind) {
            case SettingControlKind::Radios:
            case SettingControlKind::CheckBox:
                ForEachId(s.ids, uncheck);
                break;
            case SettingControlKind::TrackCombos:
                ForEachId(s.ids, [this](int id) { m_controls.SelectItem(id, -1); });
                break;
            case SettingControlKind::AffixEdits:
                ForEachId(s.enterBoxes, uncheck);
                ForEachId(s.ids, [this](int id) { m_controls.SetText(id, ""); });
                break;
        }
    }
}

void CTarvikDlg::Notify(const std::string& text) {
    m_controls.SetText(IDC_NOTIFY_TEXT, text);
}

}  // namespace tarvik
