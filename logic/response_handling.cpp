#include <algorithm>
#include <cstring>
#include <string_view>

#include "card/swipe_expectation.h"
#include "logic/control_ids.h"
#include "logic/setting_controls.h"
#include "logic/swipe_test_session.h"
#include "logic/tarvik_dlg.h"
#include "protocol/affix.h"
#include "protocol/answers.h"
#include "protocol/host_rules.h"
#include "protocol/reader_config.h"
#include "protocol/reader_settings.h"
#include "protocol/receiver.h"

namespace tarvik {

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
        case CMD_RESTORE_DEFAULTS:
            Notify(AnswerText(r.command, ok));
            if (!ok) {
                m_controls.Enable(IDC_RESET, true);
                break;
            }
            // The reader holds its factory settings: no Enter after the data or a suffix.
            for (const SettingControls& s : kSettingControls) {
                auto uncheck = [this](int id) { m_controls.SetCheck(id, false); };
                if (s.kind == SettingControlKind::CheckBox) {
                    ForEachId(s.ids, uncheck);
                } else if (s.kind == SettingControlKind::AffixEdits) {
                    ForEachId(s.enterBoxes, uncheck);
                    ForEachId(s.ids, [this](int id) {
                        m_controls.LimitText(id, static_cast<int>(kAffixMaxText));
                    });
                }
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
        default:
            if (const SettingRow* s = FindSetting(r.command)) {
                SettingAnswered(ControlsOf(s->id), ok);
                SettingTaken(*s, ok);
            }
            break;
    }
    // What the reader sends on its own after an answer is a swiped card.
    m_log.textMode = true;
    std::memset(r.data, 0, sizeof r.data);
}

// A setting's answer: the reader's words for it, and a check box the reader refused
// turned back.
void CTarvikDlg::SettingAnswered(const SettingControls& s, bool ok) {
    const std::uint8_t code = SettingOf(s.setting).answer.code;
    if (s.kind != SettingControlKind::CheckBox) {
        Notify(AnswerText(code, ok));
        return;
    }
    const bool asked = m_pending.Asked(s.setting);
    if (!ok) {
        m_controls.SetCheck(s.ids[0], !asked);
    }
    Notify(AnswerText(code, ok, asked));
}

// The reader holds what was sent for the setting once it says so: the swipe test expects
// swipes as the reader now makes them.
void CTarvikDlg::SettingTaken(const SettingRow& s, bool ok) {
    std::vector<std::uint8_t>& sent = m_sentSettings[static_cast<std::size_t>(s.id)];
    const ConfigField& field = s.value.field;
    if (ok && sent.size() == field.size) {
        std::copy(sent.begin(), sent.end(), field.In(m_readerConfig));
        if (m_swipeTest != nullptr) {
            m_swipeTest->SetExpectation(card::SwipeExpectationOf(m_readerConfig));
        }
    }
    sent.clear();
}

void CTarvikDlg::ApplyConfiguration(const ReaderConfig& config) {
    m_readerConfig = config;
    if (m_swipeTest != nullptr) {
        m_swipeTest->SetExpectation(card::SwipeExpectationOf(config));
        m_swipeTest->ConfigurationRead(m_log.readAt);
    }
    for (const SettingControls& s : kSettingControls) {
        ShowSetting(s, config);
    }
    if (m_pending.reset) {
        // The re-read after a restore, not a new connection.
        m_pending.reset = false;
        return;
    }
    CompleteConnection();
}

// A value the controls cannot show leaves them as they are.
void CTarvikDlg::ShowSetting(const SettingControls& s, const ReaderConfig& config) {
    const std::uint8_t* bytes = SettingOf(s.setting).value.field.In(config);
    switch (s.kind) {
        case SettingControlKind::Radios:
            if (bytes[0] < s.ids.size() && s.ids[bytes[0]] != 0) {
                m_controls.SetCheck(s.ids[bytes[0]], true);
            }
            break;
        case SettingControlKind::CheckBox:
            if (bytes[0] <= 1) {
                m_controls.SetCheck(s.ids[0], bytes[0] == 1);
            }
            break;
        case SettingControlKind::TrackCombos:
            for (int k = 1; k <= static_cast<int>(kTrackCount); ++k) {
                const std::uint8_t v = bytes[k - 1];
                if (v <= 1) {
                    m_trackFrame.SetTrack(k, v);
                    m_controls.SelectItem(s.ids[static_cast<std::size_t>(k - 1)], v);
                }
            }
            break;
        case SettingControlKind::AffixEdits:
            ShowAffixes(s, config.affixes);
            break;
    }
}

void CTarvikDlg::ShowAffixes(const SettingControls& s, const AffixBlock& affixes) {
    // The Enter box of field f: a suffix's.
    auto enterBox = [&](std::size_t f) {
        return IsSuffixField(static_cast<int>(f + 1)) ? s.enterBoxes[f / 2] : 0;
    };
    m_receivedAffixes = affixes;
    for (std::size_t f = 0; f < kAffixFieldCount; ++f) {
        const DecodedAffix decoded = DecodeAffixField(
            AffixFieldAt(m_receivedAffixes, static_cast<int>(f + 1)), enterBox(f) != 0);
        if (decoded.enter != EnterState::None) {
            m_controls.SetCheck(enterBox(f), decoded.enter == EnterState::On);
            m_controls.LimitText(s.ids[f], static_cast<int>(kAffixMaxText));
        }
        m_controls.SetText(s.ids[f], decoded.text);
    }
    // What the operator sees now stands for the received bytes (read back from the
    // controls, so any change the window makes to a text counts as no edit).
    for (std::size_t f = 0; f < kAffixFieldCount; ++f) {
        m_shownAffixTexts[f] = m_controls.GetText(s.ids[f]);
        m_shownAffixEnter[f] = enterBox(f) != 0 && m_controls.GetCheck(enterBox(f));
    }
    m_affixesShown = true;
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
