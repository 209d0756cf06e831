#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "answers.h"
#include "frames.h"
#include "reader_config.h"

namespace tarvik {

// The reader's settings, each described once, as data: what goes over the wire for
// it, where ReaderConfig keeps it, and the names people know it by (the JSON profile,
// `tarvikctl set`, `tarvikctl show`). Code that goes through every setting reads
// kSettings; the window's controls for each are described beside the dialog logic
// (logic/setting_controls.h). The simulated reader keeps its own reading of the wire
// and does not use this table.
//
// A new setting, file by file:
//   protocol/frames.h            its set command's code (CommandCode) and where the
//                                configuration answer holds it (config::k...);
//   protocol/reader_config.h     its member of ReaderConfig;
//   here                         its enumerator in Setting, kSettingCount, and its row in
//                                kSettings: wire, value, JSON keys, tarvikctl's words;
//   logic/control_ids.h          the IDC_ id of each of its controls;
//   app/layout.h                 each control's row in the main dialog's table: place,
//                                caption, accessible name;
//   logic/setting_controls.h     its row: the kind of its controls and their ids;
//   card/swipe_expectation.cpp   only where it changes what a swipe looks like;
//   docs/man/tarvikctl.1.md      its `set` entry, which the manual's test holds against
//                                tarvikctl's help.
// Everything else follows from these tables: tarvikctl's set, show, export, import,
// check and the --all summary, the dialog's sending, answers and restore. The checks
// at the end of reader_settings.cpp and beside the window's tables stop the build
// where a row is missing or incomplete, and the tests of tarvikctl and the window go
// through every row. The simulated reader (sim/) reads the wire on its own: teach it
// the new command too, or the tests that set every setting fail.
enum class Setting : std::uint8_t { CardFormat, Buzzer, Tracks, SwipeEnter, Affixes };
constexpr std::size_t kSettingCount = 5;  // the enumerators above

// The bytes of ReaderConfig that hold a setting, in the order the reader keeps them.
struct ConfigField {
    std::uint8_t* (*bytes)(ReaderConfig&);
    const std::uint8_t* (*constBytes)(const ReaderConfig&);
    std::size_t size;

    std::uint8_t* In(ReaderConfig& c) const { return bytes(c); }
    const std::uint8_t* In(const ReaderConfig& c) const { return constBytes(c); }
};

namespace detail {
inline std::uint8_t* BytesOf(std::uint8_t& v) {
    return &v;
}
inline const std::uint8_t* BytesOf(const std::uint8_t& v) {
    return &v;
}
template <std::size_t N>
std::uint8_t* BytesOf(std::array<std::uint8_t, N>& a) {
    return a.data();
}
template <std::size_t N>
const std::uint8_t* BytesOf(const std::array<std::uint8_t, N>& a) {
    return a.data();
}
template <auto Member>
std::uint8_t* FieldBytes(ReaderConfig& c) {
    return BytesOf(c.*Member);
}
template <auto Member>
const std::uint8_t* ConstFieldBytes(const ReaderConfig& c) {
    return BytesOf(c.*Member);
}
}  // namespace detail

// The member `Member` of ReaderConfig: a byte or an array of bytes.
template <auto Member>
constexpr ConfigField FieldOf() {
    return {&detail::FieldBytes<Member>, &detail::ConstFieldBytes<Member>,
            sizeof(std::declval<ReaderConfig&>().*Member)};
}

// How people give a setting's value.
enum class SettingKind : std::uint8_t {
    Choice,   // one byte, the number of one of the named values
    Switch,   // each byte 1 for on, 0 for off
    Affixes,  // the prefix and suffix fields (affix.h): texts, and Enter after a suffix
};

// Words for a setting's values: value v is words[v]; nullptr past the last.
using ValueWords = std::array<const char*, 4>;

// Where a setting goes on the wire. The set frame's data are the setting's bytes;
// the configuration answer holds the same bytes from `configOffset`.
struct SettingWire {
    std::uint8_t address;      // of the set frame
    std::size_t configOffset;  // config::k...
    std::uint8_t configMask;   // the bits of each answered byte that belong to it
};

// What the setting is in the host.
struct SettingValue {
    ConfigField field;  // FieldOf<&ReaderConfig::...>()
    SettingKind kind;
    // A Choice or Switch with one byte per track (field.size == kTrackCount); the
    // others have one byte for the whole reader.
    bool perTrack;
    std::uint8_t factory;  // each byte after a restore of the factory settings
};

// The names people know the setting and its values by.
struct SettingNames {
    // The JSON profile's key for each byte (Choice, Switch); the mismatch reports name
    // them too. The prefix and suffix fields have keys of their own (cli/config_model.h).
    std::array<const char*, kTrackCount> jsonKeys;
    // The values as typed after `tarvikctl set`; a Choice's in the JSON profile too (a
    // Switch's are true and false there).
    ValueWords words;
    ValueWords shown;      // the values as `tarvikctl show` prints them
    const char* label;     // `show`'s line; a per-track setting's is followed by the track
    const char* command;   // tarvikctl set <command>
    const char* help;      // ... and its line in the help
    const char* argument;  // the value's name in that help
};

struct SettingRow {
    Setting id;
    // The set command's code and what the reader's answer to it says.
    AnswerRule answer;
    SettingWire wire;
    SettingValue value;
    SettingNames names;
};

// clang-format off
inline constexpr SettingRow kSettings[] = {
    {Setting::CardFormat,
     {CMD_SET_CARD_FORMAT, "Card type is set success", "Card type is set fail", nullptr, true},
     {kCardFormatAddress, config::kCardFormat, 0x0F},
     {FieldOf<&ReaderConfig::cardFormat>(), SettingKind::Choice, false, 0},
     {{"card_format"}, {"iso", "aamva", "cadmv"}, {"ISO", "AAMVA", "CADMV"},
      "Card format", "format", "card format", "FORMAT"}},
    {Setting::Buzzer,
     {CMD_SET_BUZZER, "Buzzer set success", "Buzzer set fail", nullptr, true},
     {kHostAddress, config::kBuzzer, 0xFF},
     {FieldOf<&ReaderConfig::buzzer>(), SettingKind::Switch, false, 1},
     {{"buzzer"}, {"off", "on"}, {"off", "on"},
      "Buzzer", "buzzer", "buzzer on or off", "STATE"}},
    {Setting::Tracks,
     {CMD_SET_TRACKS, "Track set success", "Track set fail", nullptr, true},
     {kHostAddress, config::kTrack1, 0xFF},
     {FieldOf<&ReaderConfig::tracks>(), SettingKind::Switch, true, 1},
     {{"track1", "track2", "track3"}, {"disable", "enable"}, {"disabled", "enabled"},
      "Track", "track", "enable or disable one track", "STATE"}},
    {Setting::SwipeEnter,
     {CMD_SET_SWIPE_ENTER, "add swip data enter OK", "Set swip data enter fail",
      "Cancel swip data enter OK", true},
     {kHostAddress, config::kSwipeEnter, 0xFF},
     {FieldOf<&ReaderConfig::swipeEnter>(), SettingKind::Switch, false, 0},
     {{"swipe_enter"}, {"off", "on"}, {"off", "on"},
      "Swipe Enter", "swipe-enter", "Enter after the swiped data", "STATE"}},
    {Setting::Affixes,
     {CMD_SET_AFFIXES, "Before the suffix set OK", "Before the suffix setting failure", nullptr,
      true},
     {kHostAddress, config::kAffixBlock, 0xFF},
     {FieldOf<&ReaderConfig::affixes>(), SettingKind::Affixes, false, 0},
     {{}, {}, {}, nullptr, "affixes", "prefixes, suffixes and their Enter", nullptr}},
};
// clang-format on

constexpr const SettingRow& SettingOf(Setting s) {
    return kSettings[static_cast<std::size_t>(s)];
}

// The setting whose set command has this code; nullptr for the other codes.
const SettingRow* FindSetting(std::uint16_t command);

// How many words (values, keys) a list holds: those before the first nullptr.
template <std::size_t N>
constexpr std::size_t WordCount(const std::array<const char*, N>& words) {
    std::size_t n = 0;
    while (n < N && words[n] != nullptr) {
        ++n;
    }
    return n;
}

// The frame that sets `s` to what `config` holds for it.
DeviceFrame SettingFrame(Setting s, const ReaderConfig& config);
// The frame that sets a setting of one byte to `value`.
DeviceFrame SettingFrame(Setting s, std::uint8_t value);

}  // namespace tarvik
