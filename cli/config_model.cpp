/*
 * Turns a reader configuration into the names and lines the commands report. Byte settings come
 * from the kSettings table; the six prefix and suffix fields are decoded by the affix helpers and
 * named by AffixKey and EnterKey. Every walk over the table (the diff against wanted values, the
 * diff against factory values, and the printout) handles the Affixes row at its place in the
 * table, so names come out in table order. Affix field k belongs to track (k+1)/2. Odd k is that
 * track's prefix, and even k is its suffix, which carries the Enter state.
 */
#include "cli/config_model.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace tarvik::cli {

namespace {

// Where `show` starts the values.
constexpr std::size_t kValueColumn = 14;

// The longest result, "unknown (0xFF)", needs 15 bytes with its terminator, so 16 is enough.
std::string Hex(std::uint8_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "unknown (0x%02X)", v);
    return buf;
}

// One line of `show`.
void PrintValue(std::ostream& out, std::string label, const SettingRow& s, std::uint8_t v) {
    // The label is padded to kValueColumn but always keeps at least one space after the colon.
    // "Mode" becomes 14 characters, while a 13-character label plus its colon is 14 and is padded
    // to 15.
    label += ":";
    label.resize(std::max(kValueColumn, label.size() + 1), ' ');
    out << label << ShownValue(s, v) << "\n";
}

void PrintAffixes(std::ostream& out, const ReaderConfig& c, int t, const TextCodec& codec) {
    // Track t owns field 2t-1 as its prefix and field 2t as its suffix, so t = 2 reads fields 3
    // and 4.
    const DecodedAffix prefix = AffixOf(c, 2 * t - 1);
    const DecodedAffix suffix = AffixOf(c, 2 * t);
    out << "  prefix \"" << codec.ToDisplay(prefix.text, ControlForm::Escaped) << "\"  suffix \""
        << codec.ToDisplay(suffix.text, ControlForm::Escaped) << "\"  enter "
        << (EnterOn(suffix.enter) ? "on" : "off") << "\n";
}

// The prefix and suffix fields that hold text, and the suffixes with Enter after them.
void AffixesFromFactory(const ReaderConfig& got, std::vector<std::string>& diff) {
    // The factory state is empty text in every field and Enter off after every suffix, so each
    // field can add up to two names.
    for (int k = 1; k <= static_cast<int>(kAffixFieldCount); ++k) {
        const DecodedAffix a = AffixOf(got, k);
        if (!a.text.empty()) {
            diff.push_back(AffixKey(k));
        }
        if (IsSuffixField(k) && EnterOn(a.enter)) {
            // Suffix fields are the even ones, so k / 2 is the track: field 4 yields "t2_enter".
            diff.push_back(EnterKey(k / 2));
        }
    }
}

void AffixDiff(const ReaderConfig& wanted, const ReaderConfig& got,
               std::vector<std::string>& diff) {
    for (int k = 1; k <= static_cast<int>(kAffixFieldCount); ++k) {
        // Field k's raw bytes run up to where field k+1 starts. If they match, the field is
        // reported as unchanged.
        if (std::equal(AffixFieldAt(wanted.affixes, k), AffixFieldAt(wanted.affixes, k + 1),
                       AffixFieldAt(got.affixes, k))) {
            continue;
        }
        // Name what differs as the reader shows it; bytes that show alike count as text.
        const DecodedAffix w = AffixOf(wanted, k);
        const DecodedAffix g = AffixOf(got, k);
        const bool enterDiffers = IsSuffixField(k) && EnterOn(w.enter) != EnterOn(g.enter);
        // Once the bytes differ, at least one name is pushed. The text key goes in when the shown
        // texts differ or when the Enter states agree, and the Enter key goes in when they do not.
        // A suffix that differs in both gets both names.
        if (w.text != g.text || !enterDiffers) {
            diff.push_back(AffixKey(k));
        }
        if (enterDiffers) {
            diff.push_back(EnterKey(k / 2));
        }
    }
}

}  // namespace

const SettingRow* SettingOfKey(const std::string& key, std::size_t& part) {
    for (const SettingRow& s : kSettings) {
        // `part` is set to the matching byte's index. Only rows that are byte-valued are searched,
        // so a prefix, suffix or Enter key falls through to nullptr.
        for (part = 0; ByteValued(s) && part < s.value.field.size; ++part) {
            if (key == s.names.jsonKeys[part]) {
                return &s;
            }
        }
    }
    return nullptr;
}

std::string ShownValue(const SettingRow& s, std::uint8_t v) {
    // A value beyond the row's list of shown words prints in hex instead, for example "unknown
    // (0x07)".
    return v < WordCount(s.names.shown) ? s.names.shown[v] : Hex(v);
}

std::string AffixKey(int k) {
    // k = 3 gives "t2_prefix" and k = 4 gives "t2_suffix".
    return "t" + std::to_string((k + 1) / 2) + (IsSuffixField(k) ? "_suffix" : "_prefix");
}

std::string EnterKey(int track) {
    return "t" + std::to_string(track) + "_enter";
}

std::vector<std::string> FactoryDiff(const ReaderConfig& got) {
    std::vector<std::string> diff;
    for (const SettingRow& s : kSettings) {
        if (!ByteValued(s)) {
            AffixesFromFactory(got, diff);
            continue;
        }
        const std::uint8_t* bytes = s.value.field.In(got);
        for (std::size_t i = 0; i < s.value.field.size; ++i) {
            // Every byte of a row is compared with that row's single factory value, so a per-track
            // setting names each differing track's key separately.
            if (bytes[i] != s.value.factory) {
                diff.push_back(s.names.jsonKeys[i]);
            }
        }
    }
    return diff;
}

DecodedAffix AffixOf(const ReaderConfig& config, int k) {
    return DecodeAffixField(AffixFieldAt(config.affixes, k), IsSuffixField(k));
}

void SetAffix(ReaderConfig& config, int k, const std::string& text, bool enter,
              const TextCodec& codec) {
    const std::vector<bool> starts = codec.CharacterStarts(text);
    EncodeAffixField(config.affixes, k, text, enter, &starts);
}

DeviceFrame AffixFrameFor(const ReaderConfig& config) {
    return SettingFrame(Setting::Affixes, config);
}

std::vector<std::string> DiffFields(const ReaderConfig& wanted, const ReaderConfig& got) {
    std::vector<std::string> diff;
    for (const SettingRow& s : kSettings) {
        if (!ByteValued(s)) {
            AffixDiff(wanted, got, diff);
            continue;
        }
        const std::uint8_t* w = s.value.field.In(wanted);
        const std::uint8_t* g = s.value.field.In(got);
        for (std::size_t i = 0; i < s.value.field.size; ++i) {
            if (w[i] != g[i]) {
                diff.push_back(s.names.jsonKeys[i]);
            }
        }
    }
    return diff;
}

void PrintPlain(std::ostream& out, const ReaderConfig& c, const TextCodec& codec) {
    for (const SettingRow& s : kSettings) {
        // Settings shared by all tracks print first, once each. Per-track settings and the affix
        // line wait for the track loop.
        if (ByteValued(s) && !s.value.perTrack) {
            PrintValue(out, s.names.label, s, *s.value.field.In(c));
        }
    }
    for (int t = 1; t <= static_cast<int>(kTrackCount); ++t) {
        for (const SettingRow& s : kSettings) {
            if (!ByteValued(s)) {
                // Within a track, rows print in table order, so the prefix/suffix line appears
                // where the Affixes row sits among the per-track settings.
                PrintAffixes(out, c, t, codec);
            } else if (s.value.perTrack) {
                // Per-track bytes are indexed from zero, so track 1 reads element 0 and is
                // labelled with " 1".
                PrintValue(out, s.names.label + (" " + std::to_string(t)), s,
                           s.value.field.In(c)[t - 1]);
            }
        }
    }
}

}  // namespace tarvik::cli
