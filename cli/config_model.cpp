#include "cli/config_model.h"

#include <cstdio>
#include <ostream>
#include <set>

#include "cli/text_escape.h"

namespace tarvik::cli {

using nlohmann::json;

namespace {

constexpr const char* kFormatNames[] = {"iso", "aamva", "cadmv"};

std::uint8_t At(const std::uint8_t* data, std::size_t size, std::size_t i) {
    return i < size ? data[i] : 0;
}

std::string TrackKey(int track) {
    return "track" + std::to_string(track);
}

bool EnterOn(EnterState s) {
    return s == EnterState::On;
}

// A raw value the protocol defines as a Boolean becomes one; anything else stays a number.
json FlagJson(std::uint8_t v) {
    if (v <= 1) {
        return json(v == 1);
    }
    return json(v);
}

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

bool ReadFlag(const json& doc, const std::string& key, std::uint8_t& out, std::string& error) {
    const json& v = doc.at(key);
    if (!v.is_boolean()) {
        error = key + ": expected true or false";
        return false;
    }
    out = v.get<bool>() ? 1 : 0;
    return true;
}

bool ReadText(const json& doc, const std::string& key, std::string& out, std::string& error) {
    const json& v = doc.at(key);
    if (!v.is_string()) {
        error = key + ": expected a text";
        return false;
    }
    out = FromJsonSafe(v.get<std::string>());
    if (out.size() > kAffixMaxText) {
        error = key + ": text is " + std::to_string(out.size()) + " bytes, at most " +
                std::to_string(kAffixMaxText) + " are allowed";
        return false;
    }
    return true;
}

}  // namespace

std::string AffixKey(int k) {
    return "t" + std::to_string((k + 1) / 2) + (IsSuffixField(k) ? "_suffix" : "_prefix");
}

std::string EnterKey(int track) {
    return "t" + std::to_string(track) + "_enter";
}

const char* CardFormatName(std::uint8_t value) {
    return value < 3 ? kFormatNames[value] : nullptr;
}

ReaderConfig DecodeConfig(const std::uint8_t* data, std::size_t size) {
    ReaderConfig c;
    c.cardFormat = At(data, size, config::kCardFormat) & 0x0F;
    c.buzzer = At(data, size, config::kBuzzer);
    c.tracks = {At(data, size, config::kTrack1), At(data, size, config::kTrack2),
                At(data, size, config::kTrack3)};
    c.swipeEnter = At(data, size, config::kSwipeEnter);
    for (int k = 1; k <= static_cast<int>(kAffixFieldCount); ++k) {
        AffixField field{};
        const std::size_t start = config::kAffixBlock + kAffixFieldSize * (k - 1);
        for (std::size_t i = 0; i < kAffixFieldSize; ++i) {
            field[i] = At(data, size, start + i);
        }
        const DecodedAffix d = DecodeAffixField(field.data(), IsSuffixField(k));
        c.texts[k - 1] = d.text;
        if (IsSuffixField(k)) {
            c.enter[k / 2 - 1] = d.enter;
        }
    }
    return c;
}

DeviceFrame AffixFrameFor(const ReaderConfig& config) {
    std::array<std::string_view, kAffixFieldCount> texts;
    for (std::size_t i = 0; i < kAffixFieldCount; ++i) {
        texts[i] = config.texts[i];
    }
    return BuildAffixFrame(
        texts, {EnterOn(config.enter[0]), EnterOn(config.enter[1]), EnterOn(config.enter[2])});
}

ReaderConfig AsStored(const ReaderConfig& wanted) {
    const DeviceFrame frame = AffixFrameFor(wanted);
    ReaderConfig stored = wanted;
    for (int k = 1; k <= static_cast<int>(kAffixFieldCount); ++k) {
        const DecodedAffix d =
            DecodeAffixField(frame.data() + 7 + kAffixFieldSize * (k - 1), IsSuffixField(k));
        stored.texts[k - 1] = d.text;
        if (IsSuffixField(k)) {
            stored.enter[k / 2 - 1] = d.enter;
        }
    }
    return stored;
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
        if (wanted.texts[k - 1] != got.texts[k - 1]) {
            diff.push_back(AffixKey(k));
        }
        if (IsSuffixField(k) && EnterOn(wanted.enter[k / 2 - 1]) != EnterOn(got.enter[k / 2 - 1])) {
            diff.push_back(EnterKey(k / 2));
        }
    }
    return diff;
}

json ToJson(const ReaderConfig& c) {
    json j;
    j["format"] = kConfigFileFormat;
    j["version"] = kConfigFileVersion;
    if (const char* name = CardFormatName(c.cardFormat)) {
        j["card_format"] = name;
    } else {
        j["card_format"] = c.cardFormat;
    }
    j["buzzer"] = FlagJson(c.buzzer);
    for (int t = 1; t <= 3; ++t) {
        j[TrackKey(t)] = FlagJson(c.tracks[t - 1]);
    }
    j["swipe_enter"] = FlagJson(c.swipeEnter);
    for (int k = 1; k <= static_cast<int>(kAffixFieldCount); ++k) {
        j[AffixKey(k)] = ToJsonSafe(c.texts[k - 1]);
        if (IsSuffixField(k)) {
            j[EnterKey(k / 2)] = EnterOn(c.enter[k / 2 - 1]);
        }
    }
    return j;
}

bool FromJson(const std::string& fileText, ReaderConfig& out, std::string& error) {
    const json doc = json::parse(fileText, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) {
        error = "not a valid JSON document";
        return false;
    }
    if (!doc.is_object()) {
        error = "the file must hold a JSON object";
        return false;
    }
    std::set<std::string> known = {"format", "version", "card_format", "buzzer", "swipe_enter"};
    for (int t = 1; t <= 3; ++t) {
        known.insert(TrackKey(t));
        known.insert(EnterKey(t));
    }
    for (int k = 1; k <= static_cast<int>(kAffixFieldCount); ++k) {
        known.insert(AffixKey(k));
    }
    for (const auto& item : doc.items()) {
        if (known.count(item.key()) == 0) {
            error = ToJsonSafe(item.key()) + ": unknown field";
            return false;
        }
    }
    for (const std::string& key : known) {
        if (!doc.contains(key)) {
            error = key + ": missing";
            return false;
        }
    }
    if (doc["format"] != kConfigFileFormat) {
        error = std::string("format: expected \"") + kConfigFileFormat + "\"";
        return false;
    }
    if (!doc["version"].is_number_integer() || doc["version"] != kConfigFileVersion) {
        error = "version: only version " + std::to_string(kConfigFileVersion) + " is supported";
        return false;
    }

    ReaderConfig c;
    const json& format = doc["card_format"];
    bool formatOk = false;
    if (format.is_string()) {
        for (std::uint8_t v = 0; v < 3; ++v) {
            if (format == kFormatNames[v]) {
                c.cardFormat = v;
                formatOk = true;
            }
        }
    }
    if (!formatOk) {
        error = "card_format: expected \"iso\", \"aamva\" or \"cadmv\"";
        return false;
    }
    if (!ReadFlag(doc, "buzzer", c.buzzer, error) ||
        !ReadFlag(doc, "swipe_enter", c.swipeEnter, error)) {
        return false;
    }
    for (int t = 1; t <= 3; ++t) {
        if (!ReadFlag(doc, TrackKey(t), c.tracks[t - 1], error)) {
            return false;
        }
        std::uint8_t enter = 0;
        if (!ReadFlag(doc, EnterKey(t), enter, error)) {
            return false;
        }
        c.enter[t - 1] = enter ? EnterState::On : EnterState::Off;
    }
    for (int k = 1; k <= static_cast<int>(kAffixFieldCount); ++k) {
        if (!ReadText(doc, AffixKey(k), c.texts[k - 1], error)) {
            return false;
        }
    }
    out = c;
    return true;
}

void PrintPlain(std::ostream& out, const ReaderConfig& c) {
    const char* format = CardFormatName(c.cardFormat);
    static const char* const kFormatLabels[] = {"ISO", "AAMVA", "CADMV"};
    out << "Card format:  " << (format ? kFormatLabels[c.cardFormat] : Hex(c.cardFormat)) << "\n";
    out << "Buzzer:       " << FlagText(c.buzzer, "on", "off") << "\n";
    out << "Swipe Enter:  " << FlagText(c.swipeEnter, "on", "off") << "\n";
    for (int t = 1; t <= 3; ++t) {
        out << "Track " << t << ":      " << FlagText(c.tracks[t - 1], "enabled", "disabled")
            << "\n";
        out << "  prefix \"" << ToPrintable(c.texts[2 * t - 2]) << "\"  suffix \""
            << ToPrintable(c.texts[2 * t - 1]) << "\"  enter "
            << (EnterOn(c.enter[t - 1]) ? "on" : "off") << "\n";
    }
}

}  // namespace tarvik::cli
