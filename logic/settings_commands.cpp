#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "logic/control_ids.h"
#include "logic/tarvik_dlg.h"
#include "protocol/affix.h"

namespace tarvik {

// Every framed command switches card-text mode off before it sends, so that the
// answer is parsed as a frame. The ASCII buzzer commands get no framed answer and
// leave the mode alone.

void CTarvikDlg::OnRestoreDefaults() {
    m_log.textMode = false;
    // The button may be left enabled by a refusal the reader sent while a port was under
    // probe; with no link nothing carries the request, and nothing answers it.
    m_pending.reset = m_probe.comOpen || m_hid.IsOpen();
    for (int id :
         {IDC_FORMAT_ISO, IDC_FORMAT_AAMVA, IDC_FORMAT_CADMV, IDC_BUZZER_ON, IDC_BUZZER_OFF}) {
        m_controls.SetCheck(id, false);
    }
    Send(RestoreDefaultsFrame());
}

void CTarvikDlg::SendTrackFrame(int track, int comboId) {
    m_log.textMode = false;
    const int selection = m_controls.GetSelection(comboId);
    if (selection == 0 || selection == 1) {
        m_trackFrame.SetTrack(track, static_cast<std::uint8_t>(selection));
    }
    m_trackFrame.UpdateChecksum();
    SendFrame(m_trackFrame.bytes, TrackFrame::kSize);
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
    m_log.textMode = false;
    const int edits[kAffixFieldCount] = {IDC_T1_PREFIX, IDC_T1_SUFFIX, IDC_T2_PREFIX,
                                         IDC_T2_SUFFIX, IDC_T3_PREFIX, IDC_T3_SUFFIX};
    const int enterBoxes[3] = {IDC_T1_ENTER, IDC_T2_ENTER, IDC_T3_ENTER};
    AffixBlock block{};
    for (std::size_t f = 0; f < kAffixFieldCount; ++f) {
        const int k = static_cast<int>(f + 1);
        const std::string text = m_controls.GetText(edits[f]);
        const bool enter = IsSuffixField(k) && m_controls.GetCheck(enterBoxes[k / 2 - 1]);
        // A field the operator left as it was shown goes back exactly as it came.
        if (m_affixesShown && text == m_shownAffixTexts[f] && enter == m_shownAffixEnter[f]) {
            std::copy(AffixFieldAt(m_receivedAffixes, k), AffixFieldAt(m_receivedAffixes, k + 1),
                      block.begin() + static_cast<std::ptrdiff_t>(f * kAffixFieldSize));
            continue;
        }
        if (m_characterStarts) {
            const std::vector<bool> starts = m_characterStarts(text);
            EncodeAffixField(block, k, text, enter, &starts);
        } else {
            EncodeAffixField(block, k, text, enter);
        }
    }
    Send(BuildAffixFrame(block));
}

void CTarvikDlg::OnFormatIso() {
    m_log.textMode = false;
    Send(CardFormatFrame(CardFormat::Iso));
}

void CTarvikDlg::OnFormatAamva() {
    m_log.textMode = false;
    Send(CardFormatFrame(CardFormat::Aamva));
}

void CTarvikDlg::OnFormatCadmv() {
    m_log.textMode = false;
    Send(CardFormatFrame(CardFormat::Cadmv));
}

void CTarvikDlg::OnBuzzerOn() {
    m_log.textMode = false;
    Send(BuzzerFrame(true));
}

void CTarvikDlg::OnBuzzerOff() {
    m_log.textMode = false;
    Send(BuzzerFrame(false));
}

void CTarvikDlg::OnSwipeEnter() {
    m_log.textMode = false;
    m_pending.swipeEnter = m_controls.GetCheck(IDC_SWIPE_ENTER);
    Send(SwipeEnterFrame(m_pending.swipeEnter));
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
