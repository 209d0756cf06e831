#include <array>
#include <string>
#include <string_view>

#include "logic/control_ids.h"
#include "logic/tarvik_dlg.h"
#include "protocol/affix.h"

namespace tarvik {

// Every framed command switches card-text mode off before it sends, so that the
// answer is parsed as a frame. The ASCII buzzer commands get no framed answer and
// leave the mode alone.

void CTarvikDlg::OnRestoreDefaults() {
    m_cardTextMode = false;
    m_resetPending = true;
    for (int id :
         {IDC_FORMAT_ISO, IDC_FORMAT_AAMVA, IDC_FORMAT_CADMV, IDC_BUZZER_ON, IDC_BUZZER_OFF}) {
        m_controls.SetCheck(id, false);
    }
    Send(RestoreDefaultsFrame());
}

void CTarvikDlg::SendTrackFrame(int track, int comboId) {
    m_cardTextMode = false;
    const int selection = m_controls.GetSelection(comboId);
    if (selection == 0 || selection == 1) {
        g_trackFrame.SetTrack(track, static_cast<std::uint8_t>(selection));
    }
    g_trackFrame.UpdateChecksum();
    SendFrame(g_trackFrame.bytes, TrackFrame::kSize);
}

void CTarvikDlg::OnTrack1Change() {
    SendTrackFrame(1, IDC_TRACK1_ENABLE);
}
void CTarvikDlg::OnTrack2Change() {
    SendTrackFrame(2, IDC_TRACK2_ENABLE);
}
void CTarvikDlg::OnTrack3Change() {
    SendTrackFrame(3, IDC_TRACK3_ENABLE);
}

void CTarvikDlg::OnAffixSetUp() {
    m_cardTextMode = false;
    std::array<std::string, kAffixFieldCount> texts;
    const int edits[kAffixFieldCount] = {IDC_T1_PREFIX, IDC_T1_SUFFIX, IDC_T2_PREFIX,
                                         IDC_T2_SUFFIX, IDC_T3_PREFIX, IDC_T3_SUFFIX};
    std::array<std::string_view, kAffixFieldCount> views;
    for (std::size_t i = 0; i < kAffixFieldCount; ++i) {
        texts[i] = m_controls.GetText(edits[i]);
        views[i] = texts[i];
    }
    const std::array<bool, 3> enter = {m_controls.GetCheck(IDC_T1_ENTER),
                                       m_controls.GetCheck(IDC_T2_ENTER),
                                       m_controls.GetCheck(IDC_T3_ENTER)};
    Send(BuildAffixFrame(views, enter));
}

void CTarvikDlg::OnFormatIso() {
    m_cardTextMode = false;
    Send(CardFormatFrame(CardFormat::Iso));
}

void CTarvikDlg::OnFormatAamva() {
    m_cardTextMode = false;
    Send(CardFormatFrame(CardFormat::Aamva));
}

void CTarvikDlg::OnFormatCadmv() {
    m_cardTextMode = false;
    Send(CardFormatFrame(CardFormat::Cadmv));
}

void CTarvikDlg::OnBuzzerOn() {
    m_cardTextMode = false;
    Send(BuzzerFrame(true));
}

void CTarvikDlg::OnBuzzerOff() {
    m_cardTextMode = false;
    Send(BuzzerFrame(false));
}

void CTarvikDlg::OnSwipeEnter() {
    m_cardTextMode = false;
    m_swipeEnter = m_controls.GetCheck(IDC_SWIPE_ENTER);
    Send(SwipeEnterFrame(m_swipeEnter));
}

void CTarvikDlg::OnBuzzTimeOff() {
    Send(BuzzTimeOffCommand());
}

void CTarvikDlg::OnBuzzTimeSetup() {
    SendDigitsCommand(false);
}

void CTarvikDlg::OnAlarm() {
    SendDigitsCommand(true);
}

void CTarvikDlg::SendDigitsCommand(bool alarm) {
    const std::string digits = m_controls.GetText(IDC_BUZZ_TIME);
    if (digits.empty()) {
        m_controls.MessageBox("Please enter the correct number", "Warning");
        return;
    }
    Send(alarm ? AlarmCommand(digits) : BuzzTimeSetupCommand(digits));
}

}  // namespace tarvik
