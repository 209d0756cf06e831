#include <algorithm>
#include <cstring>
#include <string_view>

#include "logic/control_ids.h"
#include "logic/swipe_test_session.h"
#include "logic/tarvik_dlg.h"
#include "protocol/affix.h"
#include "protocol/answers.h"
#include "protocol/host_rules.h"
#include "protocol/reader_config.h"
#include "protocol/receiver.h"

namespace tarvik {

namespace {

struct AffixControls {
    int edit;
    int enterBox;  // 0 for prefixes
};

constexpr AffixControls kAffixControls[kAffixFieldCount] = {
    {IDC_T1_PREFIX, 0}, {IDC_T1_SUFFIX, IDC_T1_ENTER},
    {IDC_T2_PREFIX, 0}, {IDC_T2_SUFFIX, IDC_T2_ENTER},
    {IDC_T3_PREFIX, 0}, {IDC_T3_SUFFIX, IDC_T3_ENTER},
};

constexpr int kTrackCombos[] = {IDC_TRACK1_ENABLE, IDC_TRACK2_ENABLE, IDC_TRACK3_ENABLE};

}  // namespace

void CTarvikDlg::HandleResponse() {
    ResponseRecord& r = m_splitter.Parser().Record();
    if (!r.TakeComplete()) {
        return;
    }
    if (!ResumesCardText(r.command)) {
        return;  // codes the host never asks for: left alone entirely
    }
    const bool ok = r.DataByte(0) == 0;
    switch (r.command) {
        case CMD_READ_CONFIG:
            // Too short to be a configuration: an echo of the host's own query, or a
            // line that loops back. Taken as if nothing had come.
            if (!IsConfigurationAnswer(r.command, r.dataLength)) {
                return;
            }
            ApplyConfiguration(DecodeConfig(r.data, r.DataSize()));
            break;
        case CMD_SET_CARD_FORMAT:
        case CMD_SET_BUZZER:
        case CMD_SET_TRACKS:
        case CMD_SET_AFFIXES:
            Notify(AnswerText(r.command, ok));
            break;
        case CMD_RESTORE_DEFAULTS:
            Notify(AnswerText(r.command, ok));
            if (!ok) {
                m_controls.Enable(IDC_RESET, true);
                break;
            }
            for (int id : {IDC_T1_ENTER, IDC_T2_ENTER, IDC_T3_ENTER, IDC_SWIPE_ENTER}) {
                m_controls.SetCheck(id, false);
            }
            for (const AffixControls& c : kAffixControls) {
                m_controls.LimitText(c.edit, 20);
            }
            m_pending.requery = true;
            m_controls.StartTimer(TIMER_REQUERY, kRequeryDelayMs);
            break;
        case CMD_HEARTBEAT:
            m_log.textMode = true;
            m_pending.heartbeatMisses = 0;
            return;
        case CMD_CARD_DATA:
            ShowFramedCardData();
            break;
        case CMD_SET_SWIPE_ENTER:
            if (!ok) {
                m_controls.SetCheck(IDC_SWIPE_ENTER, !m_pending.swipeEnter);
            }
            Notify(AnswerText(r.command, ok, m_pending.swipeEnter));
            break;
    }
    // What the reader sends on its own after an answer is a swiped card.
    m_log.textMode = true;
    std::memset(r.data, 0, sizeof r.data);
}

void CTarvikDlg::ApplyConfiguration(const ReaderConfig& config) {
    if (m_swipeTest != nullptr) {
        m_swipeTest->SetExpectation(SwipeExpectationOf(config));
    }
    switch (config.cardFormat) {
        case 0:
            m_controls.SetCheck(IDC_FORMAT_ISO, true);
            break;
        case 1:
            m_controls.SetCheck(IDC_FORMAT_AAMVA, true);
            break;
        case 2:
            m_controls.SetCheck(IDC_FORMAT_CADMV, true);
            break;
        default:
            break;
    }

    if (config.buzzer == 1) {
        m_controls.SetCheck(IDC_BUZZER_ON, true);
    } else if (config.buzzer == 0) {
        m_controls.SetCheck(IDC_BUZZER_OFF, true);
    }

    for (int k = 1; k <= 3; ++k) {
        const std::uint8_t v = config.tracks[static_cast<std::size_t>(k - 1)];
        if (v <= 1) {
            m_trackFrame.SetTrack(k, v);
            m_controls.SelectItem(kTrackCombos[k - 1], v);
        }
    }

    if (config.swipeEnter <= 1) {
        m_controls.SetCheck(IDC_SWIPE_ENTER, config.swipeEnter == 1);
    }

    m_receivedAffixes = config.affixes;
    for (std::size_t f = 0; f < kAffixFieldCount; ++f) {
        const AffixControls& c = kAffixControls[f];
        const DecodedAffix decoded = DecodeAffixField(
            AffixFieldAt(m_receivedAffixes, static_cast<int>(f + 1)), c.enterBox != 0);
        if (decoded.enter != EnterState::None) {
            m_controls.SetCheck(c.enterBox, decoded.enter == EnterState::On);
            m_controls.LimitText(c.edit, 20);
        }
        m_controls.SetText(c.edit, decoded.text);
    }
    // What the operator sees now stands for the received bytes (read back from the
    // controls, so any change the window makes to a text counts as no edit).
    for (std::size_t f = 0; f < kAffixFieldCount; ++f) {
        const AffixControls& c = kAffixControls[f];
        m_shownAffixTexts[f] = m_controls.GetText(c.edit);
        m_shownAffixEnter[f] = c.enterBox != 0 && m_controls.GetCheck(c.enterBox);
    }
    m_affixesShown = true;

    if (m_pending.reset) {
        // The re-read after a restore, not a new connection.
        m_pending.reset = false;
        return;
    }
    CompleteConnection();
}

void CTarvikDlg::CompleteConnection() {
    EnableSettingsControls();
    const int linkSwitch = m_probe.comOpen ? IDC_COM_SWITCH : IDC_USB_SWITCH;
    m_controls.SetText(linkSwitch, "OFF");
    m_controls.Enable(linkSwitch, true);
    // One link at a time: the other switch stays disabled, even where a removal
    // during the USB search had enabled it.
    m_controls.Enable(m_probe.comOpen ? IDC_USB_SWITCH : IDC_COM_SWITCH, false);
    Notify("Tarvik connection is successful");
    if (m_probe.comOpen) {
        m_probe.portIndex = 0;
        m_controls.StopTimer(TIMER_COM_PROBE);
    } else {
        m_controls.StopTimer(TIMER_USB_RETRY);
        m_controls.StopTimer(TIMER_HEARTBEAT);
    }
    m_controls.StartTimer(TIMER_HEARTBEAT, kHeartbeatPeriodMs);
    m_controls.StopTimer(TIMER_USB_HANDSHAKE);
}

void CTarvikDlg::ShowFramedCardData() {
    // A full data area has no terminating zero: the text is bounded by the
    // frame's own length instead.
    const ResponseRecord& r = m_splitter.Parser().Record();
    const std::string text = CardText(r.data, r.DataSize());
    m_controls.AppendText(IDC_DATA_DISPLAY, text);
    m_controls.AppendText(IDC_DATA_DISPLAY, "\r\n\r\n");
    CardTextShown(0, false, text);
    // A framed swipe is whole in its frame.
    EndSwipeTest();
    if (m_swipeTest != nullptr && m_swipeTest->Running()) {
        m_swipeTest->Feed(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                          m_log.readAt);
        m_swipeTest->EndSwipe();
    }
}

}  // namespace tarvik
