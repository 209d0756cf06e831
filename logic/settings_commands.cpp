#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "logic/control_ids.h"
#include "logic/setting_controls.h"
#include "logic/tarvik_dlg.h"
#include "protocol/affix.h"
#include "protocol/reader_settings.h"

namespace tarvik {

const SettingControls* FindSettingControl(int id, std::size_t& index) {
    const auto in = [&](const auto& ids) {
        const auto at = std::find(ids.begin(), ids.end(), id);
        index = static_cast<std::size_t>(at - ids.begin());
        return at != ids.end();
    };
    if (id == 0) {
        return nullptr;  // no control
    }
    for (const SettingControls& s : kSettingControls) {
        if (in(s.ids) || in(s.enterBoxes)) {
            return &s;
        }
        if (s.sendButton == id) {
            index = 0;
            return &s;
        }
    }
    return nullptr;
}

// Every framed command switches card-text mode off before it sends, so that the
// answer is parsed as a frame. The ASCII buzzer commands get no framed answer and
// leave the mode alone.

void CTarvikDlg::OnSettingControl(int id) {
    std::size_t index = 0;
    const SettingControls* s = FindSettingControl(id, index);
    if (s == nullptr) {
        return;
    }
    switch (s->kind) {
        case SettingControlKind::Radios:
            m_log.textMode = false;
            SentSetting(s->setting, {static_cast<std::uint8_t>(index)});
            Send(SettingFrame(s->setting, static_cast<std::uint8_t>(index)));
            break;
        case SettingControlKind::CheckBox:
            m_log.textMode = false;
            m_pending.Asked(s->setting) = m_controls.GetCheck(id);
            SentSetting(s->setting,
                        {static_cast<std::uint8_t>(m_pending.Asked(s->setting) ? 1 : 0)});
            Send(SettingFrame(s->setting, m_pending.Asked(s->setting) ? 1 : 0));
            break;
        case SettingControlKind::TrackCombos:
            SendTrackFrame(static_cast<int>(index + 1), id);
            break;
        case SettingControlKind::AffixEdits:
            // The edits and Enter boxes act only through the Set Up button.
            if (id == s->sendButton) {
                OnAffixSetUp();
            }
            break;
    }
}

void CTarvikDlg::OnRestoreDefaults() {
    m_log.textMode = false;
    // The button may be left enabled by a refusal the reader sent while a port was under
    // probe; with no link nothing carries the request, and nothing answers it.
    m_pending.reset = m_probe.comOpen || m_hid.IsOpen();
    for (const SettingControls& s : kSettingControls) {
        if (s.kind == SettingControlKind::Radios) {
            ForEachId(s.ids, [this](int id) { m_controls.SetCheck(id, false); });
        }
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
    SentSetting(Setting::Tracks,
                {m_trackFrame.Track(1), m_trackFrame.Track(2), m_trackFrame.Track(3)});
    SendFrame(m_trackFrame.bytes, TrackFrame::kSize);
}

void CTarvikDlg::OnAffixSetUp() {
    m_log.textMode = false;
    const SettingControls& controls = ControlsOf(Setting::Affixes);
    AffixBlock block{};
    for (std::size_t f = 0; f < kAffixFieldCount; ++f) {
        const int k = static_cast<int>(f + 1);
        const std::string text = m_controls.GetText(controls.ids[f]);
        const bool enter = IsSuffixField(k) && m_controls.GetCheck(controls.enterBoxes[k / 2 - 1]);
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
    SentSetting(Setting::Affixes, {block.begin(), block.end()});
    Send(BuildAffixFrame(block));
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

// What the reader will hold once it takes this setting: its answer says whether it did.
void CTarvikDlg::SentSetting(Setting setting, std::vector<std::uint8_t> bytes) {
    m_sentSettings[static_cast<std::size_t>(setting)] = std::move(bytes);
}

}  // namespace tarvik
