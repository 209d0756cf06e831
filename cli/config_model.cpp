#include "cli/config_model.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace tarvik::cli {

namespace {

constexpr const char* kFormatNames[] = {"iso", "aamva", "cadmv"};

std::string Hex(std::uint8_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "unknown (0x%02X)", v);
    return buf;
}

std::string FlagText(std::uint8_t v, const char* on, const char* off) {
    if (v == 1) {
        return on;
    }
    if (v == 0) {
        return off;
    }
    return Hex(v);
}

}  // namespace

std::string TrackKey(int track) {
    return "track" + std::to_string(track);
}

std::string AffixKey(int k) {
    return "t" + std::to_string((k + 1) / 2) + (IsSuffixField(k) ? "_suffix" : "_prefix");
}

std::string EnterKey(int track) {
    return "t" + std::to_string(track) + "_enter";
}

std::vector<std::string> FactoryDiff(const ReaderConfig& got) {
    std::vector<std::string> diff;
    if (got.cardFormat != 0) {
        diff.push_back("card_format");
    }
    if (got.buzzer != 1) {
        diff.push_back("buzzer");
    }
    for (int t = 1; t <= 3; ++t) {
        if (got.tracks[t - 1] != 1) {
            diff.push_back(TrackKey(t));
        }
    }
    if (got.swipeEnter != 0) {
        diff.push_back("swipe_enter");
    }
    for (int k = 1; k <= static_cast<int>(kAffixFieldCount); ++k) {
        const DecodedAffix a = AffixOf(got, k);
        if (!a.text.empty()) {
            diff.push_back(AffixKey(k));
        }
        if (IsSuffixField(k) && EnterOn(a.enter)) {
            diff.push_back(EnterKey(k / 2));
        }
    }
    return diff;
}

const char* CardFormatName(std::uint8_t value) {
    return value < 3 ? kFormatNames[value] : nullptr;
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
    return BuildAffixFrame(config.affixes);
}

std::vector<std::string> DiffFields(const ReaderConfig& wanted, const ReaderConfig& got) {
    std::vector<std::string> diff;
    if (wanted.cardFormat != got.cardFormat) {
        diff.push_back("card_format");
    }
    if (wanted.buzzer != got.buzzer) {
        diff.push_back("buzzer");
    }
    for (int t = 1; t <= 3; ++t) {
        if (wanted.tracks[t - 1] != got.tracks[t - 1]) {
            diff.push_back(TrackKey(t));
        }
    }
    if (wanted.swipeEnter != got.swipeEnter) {
        diff.push_back("swipe_enter");
    }
    for (int k = 1; k <= static_cast<int>(kAffixFieldCount); ++k) {
        if (std::equal(AffixFieldAt(wanted.affixes, k), AffixFieldAt(wanted.affixes, k + 1),
                       AffixFieldAt(got.affixes, k))) {
            continue;
        }
        // Name what differs as the reader shows it; bytes that show alike count as text.
        const DecodedAffix w = AffixOf(wanted, k);
        const DecodedAffix g = AffixOf(got, k);
        const bool enterDiffers = IsSuffixField(k) && EnterOn(w.enter) != EnterOn(g.enter);
        if (w.text != g.text || !enterDiffers) {
            diff.push_back(AffixKey(k));
        }
        if (enterDiffers) {
            diff.push_back(EnterKey(k / 2));
        }
    }
    return diff;
}

void PrintPlain(std::ostream& out, const ReaderConfig& c, const TextCodec& codec) {
    const char* format = CardFormatName(c.cardFormat);
    static const char* const kFormatLabels[] = {"ISO", "AAMVA", "CADMV"};
    out << "Card format:  " << (format ? kFormatLabels[c.cardFormat] : Hex(c.cardFormat)) << "\n";
    out << "Buzzer:       " << FlagText(c.buzzer, "on", "off") << "\n";
    out << "Swipe Enter:  " << FlagText(c.swipeEnter, "on", "off") << "\n";
    for (int t = 1; t <= 3; ++t) {
        const DecodedAffix prefix = AffixOf(c, 2 * t - 1);
        const DecodedAffix suffix = AffixOf(c, 2 * t);
        out << "Track " << t << ":      " << FlagText(c.tracks[t - 1], "enabled", "disabled")
            << "\n";
        out << "  prefix \"" << codec.ToDisplay(prefix.text, ControlForm::Escaped)
            << "\"  suffix \"" << codec.ToDisplay(suffix.text, ControlForm::Escaped) << "\"  enter "
            << (EnterOn(suffix.enter) ? "on" : "off") << "\n";
    }
}

}  // namespace tarvik::cli
