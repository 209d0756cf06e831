#include "logic/dialog_settings.h"

#include <algorithm>
#include <utility>

#include "logic/control_ids.h"
#include "protocol/answers.h"
#include "protocol/host_rules.h"
#include "protocol/receiver.h"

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

DialogSettings::DialogSettings(Controls& controls, Hooks hooks)
    : m_controls(controls), m_hooks(std::move(hooks)) {}

void DialogSettings::InitControls() {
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
}

void DialogSettings::EnableControls(bool enabled) {
    ForEachSettingControl([this, enabled](int id) { m_controls.Enable(id, enabled); });
}

void DialogSettings::Disconnected() {
    ClearControls();
    m_affixesShown = false;
}

// The settings' controls showing no value: no list choice, no box or button checked,
// every edit empty.
void DialogSettings::ClearControls() {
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

// Every framed command switches card-text mode off before it sends, so that the
// answer is parsed as a frame.

void DialogSettings::OnSettingControl(int id) {
    std::size_t index = 0;
    const SettingControls* s = FindSettingControl(id, index);
    if (s == nullptr) {
        return;
    }
    switch (s->kind) {
        case SettingControlKind::Radios:
            m_hooks.framedCommand();
            SentSetting(s->setting, {static_cast<std::uint8_t>(index)});
            Send(SettingFrame(s->setting, static_cast<std::uint8_t>(index)));
            break;
        case SettingControlKind::CheckBox:
            m_hooks.framedCommand();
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

void DialogSettings::OnRestoreDefaults(bool linkOpen) {
    m_hooks.framedCommand();
    // The button may be left enabled by a refusal the reader sent while a port was under
    // probe; with no link nothing carries the request, and nothing answers it.
    m_pending.reset = linkOpen;
    for (const SettingControls& s : kSettingControls) {
        if (s.kind == SettingControlKind::Radios) {
            ForEachId(s.ids, [this](int id) { m_controls.SetCheck(id, false); });
        }
    }
    Send(RestoreDefaultsFrame());
}

void DialogSettings::SendTrackFrame(int track, int comboId) {
    m_hooks.framedCommand();
    const int selection = m_controls.GetSelection(comboId);
    if (selection == 0 || selection == 1) {
        m_trackFrame.SetTrack(track, static_cast<std::uint8_t>(selection));
    }
    m_trackFrame.UpdateChecksum();
    SentSetting(Setting::Tracks,
                {m_trackFrame.Track(1), m_trackFrame.Track(2), m_trackFrame.Track(3)});
    m_hooks.send(m_trackFrame.bytes, TrackFrame::kSize);
}

void DialogSettings::OnAffixSetUp() {
    m_hooks.framedCommand();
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

// What the reader will hold once it takes this setting: its answer says whether it did.
void DialogSettings::SentSetting(Setting setting, std::vector<std::uint8_t> bytes) {
    m_sentSettings[static_cast<std::size_t>(setting)] = std::move(bytes);
}

bool DialogSettings::ConfigurationRead(const ReaderConfig& config) {
    m_readerConfig = config;
    for (const SettingControls& s : kSettingControls) {
        ShowSetting(s, config);
    }
    if (m_pending.reset) {
        // The re-read after a restore, not a new connection.
        m_pending.reset = false;
        return false;
    }
    return true;
}

// A value the controls cannot show leaves them as they are.
void DialogSettings::ShowSetting(const SettingControls& s, const ReaderConfig& config) {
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

void DialogSettings::ShowAffixes(const SettingControls& s, const AffixBlock& affixes) {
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

void DialogSettings::RestoreAnswered(bool ok) {
    Notify(AnswerText(CMD_RESTORE_DEFAULTS, ok));
    if (!ok) {
        m_controls.Enable(IDC_RESET, true);
        return;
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
}

void DialogSettings::Answered(const SettingRow& s, bool ok) {
    SettingAnswered(ControlsOf(s.id), ok);
    SettingTaken(s, ok);
}

// A setting's answer: the reader's words for it, and a check box the reader refused
// turned back.
void DialogSettings::SettingAnswered(const SettingControls& s, bool ok) {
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
void DialogSettings::SettingTaken(const SettingRow& s, bool ok) {
    std::vector<std::uint8_t>& sent = m_sentSettings[static_cast<std::size_t>(s.id)];
    const ConfigField& field = s.value.field;
    if (ok && sent.size() == field.size) {
        std::copy(sent.begin(), sent.end(), field.In(m_readerConfig));
        m_hooks.configChanged(m_readerConfig);
    }
    sent.clear();
}

void DialogSettings::LinkEnded() {
    m_pending.reset = false;
    if (m_pending.requery) {
        m_pending.requery = false;
        m_controls.StopTimer(TIMER_REQUERY);
    }
}

void DialogSettings::RequerySent() {
    m_pending.requery = false;
    m_controls.StopTimer(TIMER_REQUERY);
}

void DialogSettings::Notify(const std::string& text) {
    m_controls.SetText(IDC_NOTIFY_TEXT, text);
}

}  // namespace tarvik
