#include "cli/config_model.h"

#include <algorithm>
#include <cstdio>
#include <memory>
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

// The bytes of an exported field: 24 pairs of hex digits, spaces between them.
std::string FieldHex(const std::uint8_t* field) {
    std::string out;
    for (std::size_t i = 0; i < kAffixFieldSize; ++i) {
        char buf[4];
        std::snprintf(buf, sizeof buf, i == 0 ? "%02X" : " %02X", field[i]);
        out += buf;
    }
    return out;
}

bool ParseFieldHex(const std::string& text, AffixField& field) {
    std::size_t n = 0;
    std::size_t i = 0;
    auto hex = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        if (n == field.size() || i + 1 >= text.size() || hex(text[i]) < 0 || hex(text[i + 1]) < 0) {
            return false;
        }
        field[n++] = static_cast<std::uint8_t>(hex(text[i]) * 16 + hex(text[i + 1]));
        i += 2;
    }
    return n == field.size();
}

std::string BytesKey(int k) {
    return AffixKey(k) + "_bytes";
}

// A version 1 file wrote a byte that was no UTF-8 as \xHH, and a text that held those
// four characters the same way: such a file cannot say which it meant.
bool AmbiguousInVersion1(const std::string& text) {
    auto isHex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    };
    for (std::size_t i = 0; i + 3 < text.size(); ++i) {
        const char hi = text[i + 2];
        if (text[i] == '\\' && text[i + 1] == 'x' && isHex(hi) && isHex(text[i + 3]) &&
            !(hi >= '0' && hi <= '7')) {
            return true;
        }
    }
    return false;
}

// One prefix or suffix of a file, as the reader's bytes.
bool ReadText(const json& doc, int k, int version, const TextCodec* codec, std::string& out,
              std::string& error) {
    const std::string key = AffixKey(k);
    const json& v = doc.at(key);
    if (!v.is_string()) {
        error = key + ": expected a text";
        return false;
    }
    const std::string text = v.get<std::string>();
    if (version == 1) {
        if (AmbiguousInVersion1(text)) {
            error = key +
                    ": a version 1 file cannot tell a byte written as \\xHH from those "
                    "four characters; export the configuration again to get a version " +
                    std::to_string(kConfigFileVersion) + " file";
            return false;
        }
        out = FromJsonSafe(text);
    } else {
        std::string problem;
        if (!codec->FromDisplay(text, ControlForm::Kept, out, problem)) {
            error = key + ": " + problem;
            return false;
        }
    }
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

DecodedAffix AffixOf(const ReaderConfig& config, int k) {
    return DecodeAffixField(AffixFieldAt(config.affixes, k), IsSuffixField(k));
}

void SetAffix(ReaderConfig& config, int k, const std::string& text, bool enter,
              const TextCodec& codec) {
    const std::vector<bool> starts = codec.CharacterStarts(text);
    EncodeAffixField(config.affixes, k, text, enter, &starts);
}

ReaderConfig DecodeConfig(const std::uint8_t* data, std::size_t size) {
    ReaderConfig c;
    c.cardFormat = At(data, size, config::kCardFormat) & 0x0F;
    c.buzzer = At(data, size, config::kBuzzer);
    c.tracks = {At(data, size, config::kTrack1), At(data, size, config::kTrack2),
                At(data, size, config::kTrack3)};
    c.swipeEnter = At(data, size, config::kSwipeEnter);
    for (std::size_t i = 0; i < kAffixBlockSize; ++i) {
        c.affixes[i] = At(data, size, config::kAffixBlock + i);
    }
    return c;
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

json ToJson(const ReaderConfig& c, const TextCodec& codec) {
    json j;
    j["format"] = kConfigFileFormat;
    j["version"] = kConfigFileVersion;
    j["encoding"] = codec.ReaderEncoding();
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
        const DecodedAffix d = AffixOf(c, k);
        const bool enter = IsSuffixField(k) && EnterOn(d.enter);
        j[AffixKey(k)] = codec.ToDisplay(d.text, ControlForm::Kept);
        if (IsSuffixField(k)) {
            j[EnterKey(k / 2)] = enter;
        }
        // A field its text and Enter would not build again (another host's bytes, a
        // marker with bytes behind it, ...) is kept as it is.
        ReaderConfig rebuilt = c;
        SetAffix(rebuilt, k, d.text, enter, codec);
        const std::uint8_t* field = AffixFieldAt(c.affixes, k);
        if (!std::equal(field, field + kAffixFieldSize, AffixFieldAt(rebuilt.affixes, k))) {
            j[BytesKey(k)] = FieldHex(field);
        }
    }
    return j;
}

bool FromJson(const std::string& fileText, const std::string& encoding, ReaderConfig& out,
              std::string& error) {
    const json doc = json::parse(fileText, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) {
        error = "not a valid JSON document";
        return false;
    }
    if (!doc.is_object()) {
        error = "the file must hold a JSON object";
        return false;
    }
    if (!doc.contains("version") || !doc["version"].is_number_integer() ||
        (doc["version"] != 1 && doc["version"] != kConfigFileVersion)) {
        error =
            "version: only versions 1 and " + std::to_string(kConfigFileVersion) + " are supported";
        return false;
    }
    const int version = doc["version"].get<int>();
    std::set<std::string> required = {"format", "version", "card_format", "buzzer", "swipe_enter"};
    std::set<std::string> optional;
    for (int t = 1; t <= 3; ++t) {
        required.insert(TrackKey(t));
        required.insert(EnterKey(t));
    }
    for (int k = 1; k <= static_cast<int>(kAffixFieldCount); ++k) {
        required.insert(AffixKey(k));
        if (version >= 2) {
            optional.insert(BytesKey(k));
        }
    }
    if (version >= 2) {
        optional.insert("encoding");
    }
    for (const auto& item : doc.items()) {
        if (required.count(item.key()) == 0 && optional.count(item.key()) == 0) {
            error = ToJsonSafe(item.key()) + ": unknown field";
            return false;
        }
    }
    for (const std::string& key : required) {
        if (!doc.contains(key)) {
            error = key + ": missing";
            return false;
        }
    }
    if (doc["format"] != kConfigFileFormat) {
        error = std::string("format: expected \"") + kConfigFileFormat + "\"";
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
    std::array<std::uint8_t, 3> enter{};
    for (int t = 1; t <= 3; ++t) {
        if (!ReadFlag(doc, TrackKey(t), c.tracks[t - 1], error) ||
            !ReadFlag(doc, EnterKey(t), enter[t - 1], error)) {
            return false;
        }
    }

    // Texts of a version 1 file are the reader's bytes as they stood; a version 2 file
    // names their encoding, or leaves it to the command line.
    std::string fileEncoding = encoding;
    if (doc.contains("encoding")) {
        if (!doc["encoding"].is_string() || doc["encoding"].get<std::string>().empty()) {
            error = "encoding: expected the name of an encoding";
            return false;
        }
        fileEncoding = doc["encoding"].get<std::string>();
    }
    std::unique_ptr<TextCodec> codec;
    if (version >= 2) {
        std::string problem;
        codec = TextCodec::Open(fileEncoding, "UTF-8", problem);
        if (!codec) {
            error = "encoding: " + problem;
            return false;
        }
    }
    for (int k = 1; k <= static_cast<int>(kAffixFieldCount); ++k) {
        std::string text;
        if (!ReadText(doc, k, version, codec.get(), text, error)) {
            return false;
        }
        const bool on = IsSuffixField(k) && enter[static_cast<std::size_t>(k / 2 - 1)] == 1;
        if (codec) {
            SetAffix(c, k, text, on, *codec);
        } else {
            EncodeAffixField(c.affixes, k, text, on);
        }
        const std::string bytesKey = BytesKey(k);
        if (!doc.contains(bytesKey)) {
            continue;
        }
        AffixField field{};
        if (!doc[bytesKey].is_string() || !ParseFieldHex(doc[bytesKey].get<std::string>(), field)) {
            error = bytesKey + ": expected 24 bytes as pairs of hex digits";
            return false;
        }
        // The bytes stand for the field; they must say what its text and Enter say, so
        // that an edit of one of them is never silently undone by the other.
        const DecodedAffix d = DecodeAffixField(field.data(), IsSuffixField(k));
        if (d.text != text) {
            error = bytesKey + ": these bytes hold another text than " + AffixKey(k);
            return false;
        }
        if (IsSuffixField(k) && EnterOn(d.enter) != on) {
            error = bytesKey + ": these bytes hold another Enter than " + EnterKey(k / 2);
            return false;
        }
        std::copy(field.begin(), field.end(),
                  c.affixes.begin() + static_cast<std::ptrdiff_t>(kAffixFieldSize * (k - 1)));
    }
    out = c;
    return true;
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
