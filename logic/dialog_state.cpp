#include "logic/control_ids.h"
#include "logic/tarvik_dlg.h"

namespace tarvik {

namespace {

constexpr int kTrackCombos[] = {IDC_TRACK1_ENABLE, IDC_TRACK2_ENABLE, IDC_TRACK3_ENABLE};
constexpr int kAffixEdits[] = {IDC_T1_PREFIX, IDC_T1_SUFFIX, IDC_T2_PREFIX,
                               IDC_T2_SUFFIX, IDC_T3_PREFIX, IDC_T3_SUFFIX};

}  // namespace

CTarvikDlg::CTarvikDlg(Controls& controls, SerialLink& serial, PortLister& ports, HidLink& hid)
    : m_controls(controls), m_serial(serial), m_ports(ports), m_hid(hid) {}

void CTarvikDlg::InitDialog() {
    // The combo boxes sort their items: "Disable" ends up at index 0, which is
    // the value a track frame carries for a disabled track.
    for (int id : kTrackCombos) {
        m_controls.AddItem(id, "Enable");
        m_controls.AddItem(id, "Disable");
    }
    for (int id : {IDC_T1_PREFIX, IDC_T2_PREFIX, IDC_T3_PREFIX, IDC_T1_SUFFIX, IDC_T2_SUFFIX,
                   IDC_T3_SUFFIX}) {
        m_controls.LimitText(id, 20);
    }
    m_controls.LimitText(IDC_BUZZ_TIME, 4);
    ResetToDisconnected();
    m_log.textMode = false;
    m_probe.comOpen = false;
    m_probe.pending = false;
    m_pending.reset = false;
    m_usb.connectRequested = false;
}

void CTarvikDlg::EnableSettingsControls() {
    for (int id : {IDC_FORMAT_ISO,    IDC_FORMAT_AAMVA,  IDC_FORMAT_CADMV, IDC_BUZZER_ON,
                   IDC_BUZZER_OFF,    IDC_RESET,         IDC_AFFIX_SETUP,  IDC_T1_ENTER,
                   IDC_T2_ENTER,      IDC_T3_ENTER,      IDC_SWIPE_ENTER,  IDC_TRACK1_ENABLE,
                   IDC_TRACK2_ENABLE, IDC_TRACK3_ENABLE, IDC_T1_PREFIX,    IDC_T1_SUFFIX,
                   IDC_T2_PREFIX,     IDC_T2_SUFFIX,     IDC_T3_PREFIX,    IDC_T3_SUFFIX}) {
        m_controls.Enable(id, true);
    }
    // The ASCII buzzer commands are understood over the serial link only.
    if (m_probe.comOpen) {
        for (int id : {IDC_BUZZ_TIME, IDC_BUZZ_TIME_SETUP, IDC_ALARM, IDC_BUZZ_TIME_OFF}) {
            m_controls.Enable(id, true);
        }
    }
}

void CTarvikDlg::ResetToDisconnected() {
    for (int id : {IDC_FORMAT_ISO,    IDC_FORMAT_AAMVA,  IDC_FORMAT_CADMV,  IDC_BUZZER_ON,
                   IDC_BUZZER_OFF,    IDC_RESET,         IDC_AFFIX_SETUP,   IDC_T1_ENTER,
                   IDC_T2_ENTER,      IDC_T3_ENTER,      IDC_SWIPE_ENTER,   IDC_BUZZ_TIME_SETUP,
                   IDC_ALARM,         IDC_BUZZ_TIME_OFF, IDC_TRACK1_ENABLE, IDC_TRACK2_ENABLE,
                   IDC_TRACK3_ENABLE, IDC_T1_PREFIX,     IDC_T1_SUFFIX,     IDC_T2_PREFIX,
                   IDC_T2_SUFFIX,     IDC_T3_PREFIX,     IDC_T3_SUFFIX,     IDC_BUZZ_TIME,
                   IDC_TYPE_PLUS,     IDC_TYPE_HASH}) {
        m_controls.Enable(id, false);
    }
    for (int id : kTrackCombos) {
        m_controls.SelectItem(id, -1);
    }
    for (int id : {IDC_T1_ENTER, IDC_T2_ENTER, IDC_T3_ENTER, IDC_SWIPE_ENTER, IDC_FORMAT_ISO,
                   IDC_FORMAT_AAMVA, IDC_FORMAT_CADMV, IDC_BUZZER_ON, IDC_BUZZER_OFF}) {
        m_controls.SetCheck(id, false);
    }
    for (int id : kAffixEdits) {
        m_controls.SetText(id, "");
    }
    m_controls.SetText(IDC_BUZZ_TIME, "");
    m_affixesShown = false;
    // Card text from the link that ended is shown now, not held for the next one.
    EndCardText();
    m_log.textMode = false;
    m_probe.comOpen = false;
    m_probe.pending = false;
    m_probe.count = 1;
    m_pending.heartbeatMisses = 0;
}

void CTarvikDlg::Notify(const std::string& text) {
    m_controls.SetText(IDC_NOTIFY_TEXT, text);
}

}  // namespace tarvik
