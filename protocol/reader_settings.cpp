#include "reader_settings.h"

#include <iterator>

namespace tarvik {

const SettingRow* FindSetting(std::uint16_t command) {
    for (const SettingRow& s : kSettings) {
        if (s.answer.code == command) {
            return &s;
        }
    }
    return nullptr;
}

DeviceFrame SettingFrame(Setting s, const ReaderConfig& config) {
    const SettingRow& row = SettingOf(s);
    return BuildFrame(row.wire.address, row.answer.code, row.value.field.In(config),
                      row.value.field.size);
}

DeviceFrame SettingFrame(Setting s, std::uint8_t value) {
    const SettingRow& row = SettingOf(s);
    return BuildFrame(row.wire.address, row.answer.code, &value, 1);
}

// What the compiler can check of the table.
namespace {

constexpr bool Same(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

constexpr bool InOrder() {
    for (std::size_t i = 0; i < std::size(kSettings); ++i) {
        if (kSettings[i].id != static_cast<Setting>(i)) {
            return false;
        }
    }
    return true;
}

// Every byte of ReaderConfig belongs to a setting: the members are bytes, so the
// settings' sizes add up to the whole.
constexpr std::size_t DescribedBytes() {
    std::size_t n = 0;
    for (const SettingRow& s : kSettings) {
        n += s.value.field.size;
    }
    return n;
}

// Each setting's bytes lie within the configuration answer, and no two overlap.
constexpr bool AnswerBytesApart() {
    for (const SettingRow& a : kSettings) {
        if (a.wire.configOffset + a.value.field.size > config::kDataLength) {
            return false;
        }
        for (const SettingRow& b : kSettings) {
            const bool overlap = a.wire.configOffset < b.wire.configOffset + b.value.field.size &&
                                 b.wire.configOffset < a.wire.configOffset + a.value.field.size;
            if (&a != &b && overlap) {
                return false;
            }
        }
    }
    return true;
}

constexpr bool UniqueCodesAndNames() {
    for (const SettingRow& a : kSettings) {
        for (const SettingRow& b : kSettings) {
            if (&a == &b) {
                continue;
            }
            if (a.answer.code == b.answer.code || Same(a.names.command, b.names.command)) {
                return false;
            }
            for (const char* keyA : a.names.jsonKeys) {
                for (const char* keyB : b.names.jsonKeys) {
                    if (keyA != nullptr && Same(keyA, keyB)) {
                        return false;
                    }
                }
            }
        }
    }
    return true;
}

// A Choice or Switch has a byte for the reader or one per track, a key for each byte,
// words for its values and a line in `show`; a Switch's values are off and on.
constexpr bool ValuesNamed() {
    for (const SettingRow& s : kSettings) {
        const SettingValue& v = s.value;
        if (v.kind == SettingKind::Affixes) {
            if (v.perTrack || WordCount(s.names.words) != 0 || s.names.jsonKeys[0] != nullptr) {
                return false;
            }
            continue;
        }
        const std::size_t bytes = v.perTrack ? kTrackCount : 1;
        const std::size_t words = WordCount(s.names.words);
        if (v.field.size != bytes || WordCount(s.names.jsonKeys) != bytes ||
            WordCount(s.names.shown) != words || s.names.label == nullptr ||
            s.names.argument == nullptr || words == 0 || v.factory >= words ||
            (v.kind == SettingKind::Switch && words != 2)) {
            return false;
        }
    }
    return true;
}

// tarvikctl sets each setting by its name and lists it in its help.
constexpr bool NamedForTarvikctl() {
    for (const SettingRow& s : kSettings) {
        if (s.names.command == nullptr || s.names.help == nullptr) {
            return false;
        }
    }
    return true;
}

// A setting's answer has the reader's words for both outcomes; card text follows it.
constexpr bool AnswersResume() {
    for (const SettingRow& s : kSettings) {
        if (!s.answer.resumesCardText || s.answer.success == nullptr ||
            s.answer.failure == nullptr) {
            return false;
        }
    }
    return true;
}

}  // namespace

static_assert(std::size(kSettings) == kSettingCount, "one row for each Setting");
static_assert(InOrder(), "the row of each Setting at its number");
static_assert(DescribedBytes() == sizeof(ReaderConfig),
              "every member of ReaderConfig is the field of one setting");
static_assert(AnswerBytesApart(), "each setting's own bytes in the configuration answer");
static_assert(UniqueCodesAndNames(), "a command code, a tarvikctl name, a JSON key: one setting's");
static_assert(ValuesNamed(), "every value of a setting has its words");
static_assert(NamedForTarvikctl(), "every setting has its tarvikctl name and help");
static_assert(AnswersResume(), "a setting's answer carries the reader's words");

// The dialog's persistent tracks frame is the tracks setting's.
static_assert(TrackFrame{}.bytes[kFrameAddress] == SettingOf(Setting::Tracks).wire.address &&
                  TrackFrame{}.bytes[kFrameCommand] == SettingOf(Setting::Tracks).answer.code &&
                  TrackFrame::kLength ==
                      SettingOf(Setting::Tracks).value.field.size + kLengthOverhead,
              "TrackFrame is the frame of the tracks setting");

}  // namespace tarvik
