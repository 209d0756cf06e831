#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "logic/control_ids.h"
#include "protocol/affix.h"
#include "protocol/reader_settings.h"

namespace tarvik {

// How the main dialog shows each setting of the reader (protocol/reader_settings.h)
// and takes it from the operator: row i is kSettings[i]'s. The dialog's code that goes
// through the settings' controls reads this table; a new setting of a kind below is a
// row here (and its controls in control_ids.h and the window's layout).
enum class SettingControlKind : std::uint8_t {
    // A radio button for each value, `ids[value]`: a click sends that value, a
    // restore's request clears them.
    Radios,
    // A check box, `ids[0]`, checked for 1: a click sends its state, which the dialog
    // keeps for the answer; a refusal turns the box back, an acknowledged restore
    // clears it.
    CheckBox,
    // A list for each track, `ids[track - 1]`, holding "Disable" (0) and "Enable" (1):
    // a choice sends the dialog's TrackFrame, which carries all three.
    TrackCombos,
    // An edit for each prefix and suffix field in block order, `ids`, and the suffixes'
    // Enter boxes, `enterBoxes`: `sendButton` sends them all, nothing else does. An
    // acknowledged restore clears the Enter boxes.
    AffixEdits,
};

struct SettingControls {
    Setting setting;
    SettingControlKind kind;
    std::array<int, kAffixFieldCount> ids;  // 0: none
    std::array<int, kTrackCount> enterBoxes;
    int sendButton;
};

// clang-format off
inline constexpr SettingControls kSettingControls[] = {
    {Setting::CardFormat, SettingControlKind::Radios,
     {IDC_FORMAT_ISO, IDC_FORMAT_AAMVA, IDC_FORMAT_CADMV}, {}, 0},
    {Setting::Buzzer, SettingControlKind::Radios,
     {IDC_BUZZER_OFF, IDC_BUZZER_ON}, {}, 0},
    {Setting::Tracks, SettingControlKind::TrackCombos,
     {IDC_TRACK1_ENABLE, IDC_TRACK2_ENABLE, IDC_TRACK3_ENABLE}, {}, 0},
    {Setting::SwipeEnter, SettingControlKind::CheckBox,
     {IDC_SWIPE_ENTER}, {}, 0},
    {Setting::Affixes, SettingControlKind::AffixEdits,
     {IDC_T1_PREFIX, IDC_T1_SUFFIX, IDC_T2_PREFIX, IDC_T2_SUFFIX, IDC_T3_PREFIX, IDC_T3_SUFFIX},
     {IDC_T1_ENTER, IDC_T2_ENTER, IDC_T3_ENTER}, IDC_AFFIX_SETUP},
};
// clang-format on

constexpr const SettingControls& ControlsOf(Setting s) {
    return kSettingControls[static_cast<std::size_t>(s)];
}

// The setting row that holds control `id` (a radio button, box, list, edit or button),
// and where in `ids` it is (the index of `enterBoxes` for an Enter box); nullptr for
// controls of no setting.
const SettingControls* FindSettingControl(int id, std::size_t& index);

// Calls f(id) for each control in a list of a row (0: none).
template <std::size_t N, typename F>
void ForEachId(const std::array<int, N>& ids, F f) {
    for (int id : ids) {
        if (id != 0) {
            f(id);
        }
    }
}

// Calls f(id) for every control of the settings: those that show them and the buttons
// that send them.
template <typename F>
void ForEachSettingControl(F f) {
    for (const SettingControls& s : kSettingControls) {
        ForEachId(s.ids, f);
        ForEachId(s.enterBoxes, f);
        if (s.sendButton != 0) {
            f(s.sendButton);
        }
    }
}

namespace setting_controls_check {

constexpr std::size_t IdCount(const SettingControls& c) {
    std::size_t n = 0;
    while (n < c.ids.size() && c.ids[n] != 0) {
        ++n;
    }
    return n;
}

// Each kind shows the values its setting has: a radio button for each, a box for an
// on-off switch, a list for each track, an edit for each field.
constexpr bool KindsFit() {
    for (std::size_t i = 0; i < std::size(kSettingControls); ++i) {
        const SettingControls& c = kSettingControls[i];
        const SettingRow& s = kSettings[i];
        const std::size_t words = WordCount(s.names.words);
        bool fits = false;
        switch (c.kind) {
            case SettingControlKind::Radios:
                fits = s.value.kind != SettingKind::Affixes && !s.value.perTrack &&
                       IdCount(c) == words;
                break;
            case SettingControlKind::CheckBox:
                fits = s.value.kind == SettingKind::Switch && !s.value.perTrack && IdCount(c) == 1;
                break;
            case SettingControlKind::TrackCombos:
                fits = s.value.kind == SettingKind::Switch && s.value.perTrack &&
                       IdCount(c) == kTrackCount;
                break;
            case SettingControlKind::AffixEdits:
                fits = s.value.kind == SettingKind::Affixes && IdCount(c) == kAffixFieldCount &&
                       c.sendButton != 0;
                break;
        }
        if (c.setting != s.id || !fits) {
            return false;
        }
    }
    return true;
}

// No control shows two settings, or one twice.
constexpr bool ControlsApart() {
    std::array<int, std::size(kSettingControls) * (kAffixFieldCount + kTrackCount + 1)> seen{};
    std::size_t n = 0;
    for (const SettingControls& c : kSettingControls) {
        std::array<int, kAffixFieldCount + kTrackCount + 1> ids{};
        for (std::size_t i = 0; i < kAffixFieldCount; ++i) {
            ids[i] = c.ids[i];
        }
        for (std::size_t i = 0; i < kTrackCount; ++i) {
            ids[kAffixFieldCount + i] = c.enterBoxes[i];
        }
        ids[kAffixFieldCount + kTrackCount] = c.sendButton;
        for (int id : ids) {
            for (std::size_t i = 0; id != 0 && i < n; ++i) {
                if (seen[i] == id) {
                    return false;
                }
            }
            if (id != 0) {
                seen[n++] = id;
            }
        }
    }
    return true;
}

}  // namespace setting_controls_check

static_assert(std::size(kSettingControls) == kSettingCount,
              "the controls of every setting of protocol/reader_settings.h");
static_assert(setting_controls_check::KindsFit(),
              "each setting's row in its place, with controls of a kind that shows its values");
static_assert(setting_controls_check::ControlsApart(), "each control shows one setting");

}  // namespace tarvik
