#include "cli/config_json.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <vector>

#include "cli/config_model.h"
#include "cli/text_escape.h"

namespace tarvik::cli {

using nlohmann::json;

namespace {

// A raw value the protocol defines as a Boolean becomes one; anything else stays a number.
json FlagJson(std::uint8_t v) {
    if (v <= 1) {
        return json(v == 1);
    }
    return json(v);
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

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool ParseFieldHex(const std::string& text, AffixField& field) {
    std::size_t n = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        if (n == field.size() || i + 1 >= text.size() || HexDigit(text[i]) < 0 ||
            HexDigit(text[i + 1]) < 0) {
            return false;
        }
        field[n++] = static_cast<std::uint8_t>(HexDigit(text[i]) * 16 + HexDigit(text[i + 1]));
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
    auto isHex = [](char c) { return HexDigit(c) >= 0; };
    for (std::size_t i = 0; i + 3 < text.size(); ++i) {
        const char hi = text[i + 2];
        if (text[i] == '\\' && text[i + 1] == 'x' && isHex(hi) && isHex(text[i + 3]) &&
            !(hi >= '0' && hi <= '7')) {
            return true;
        }
    }
    return false;
}

// One prefix or suffix of a file, as the reader's bytes. A text stays within what
// can be typed; next to the field's own bytes it may fill the field's whole content.
bool ReadText(const json& doc, int k, int version, const TextCodec* codec, std::string& out,
              std::string& error) {
    const std::size_t most = doc.contains(BytesKey(k)) ? kAffixContentSize : kAffixMaxText;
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
    if (out.size() > most) {
        error = key + ": text is " + std::to_string(out.size()) + " bytes, at most " +
                std::to_string(most) + " are allowed";
        return false;
    }
    return true;
}

// Every key the file must have is there, and none it may not have.
bool CheckKeys(const json& doc, int version, std::string& error) {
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
            error = ToPrintable(item.key()) + ": unknown field";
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
    return true;
}

// Card format, buzzer, swipe Enter, tracks, and the Enter flags of the suffixes.
bool ReadSettings(const json& doc, ReaderConfig& c, std::array<std::uint8_t, 3>& enter,
                  std::string& error) {
    const json& format = doc["card_format"];
    bool formatOk = false;
    for (std::uint8_t v = 0; format.is_string() && CardFormatName(v) != nullptr; ++v) {
        if (format == CardFormatName(v)) {
            c.cardFormat = v;
            formatOk = true;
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
        if (!ReadFlag(doc, TrackKey(t), c.tracks[t - 1], error) ||
            !ReadFlag(doc, EnterKey(t), enter[t - 1], error)) {
            return false;
        }
    }
    return true;
}

// Texts of a version 1 file are the reader's bytes as they stood; a version 2 file
// names their encoding, or leaves it to the command line.
bool OpenFileCodec(const json& doc, int version, const std::string& encoding,
                   std::unique_ptr<TextCodec>& codec, std::string& error) {
    std::string fileEncoding = encoding;
    if (doc.contains("encoding")) {
        if (!doc["encoding"].is_string() || doc["encoding"].get<std::string>().empty()) {
            error = "encoding: expected the name of an encoding";
            return false;
        }
        fileEncoding = doc["encoding"].get<std::string>();
    }
    if (version >= 2) {
        std::string problem;
        codec = TextCodec::Open(fileEncoding, "UTF-8", problem);
        if (!codec) {
            error = "encoding: " + problem;
            return false;
        }
    }
    return true;
}

// Field k from its text and Enter, or from its own bytes where the file gives them.
bool ReadAffix(const json& doc, int k, int version, const TextCodec* codec, bool on,
               ReaderConfig& c, std::string& error) {
    std::string text;
    if (!ReadText(doc, k, version, codec, text, error)) {
        return false;
    }
    if (codec) {
        SetAffix(c, k, text, on, *codec);
    } else {
        EncodeAffixField(c.affixes, k, text, on);
    }
    const std::string bytesKey = BytesKey(k);
    if (!doc.contains(bytesKey)) {
        return true;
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
    return true;
}

}  // namespace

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
    // A key given twice would have the last one win unseen: which did the user mean?
    std::vector<std::set<std::string>> open;
    std::string twice;
    const json::parser_callback_t noRepeats = [&](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) {
            open.emplace_back();
        } else if (event == json::parse_event_t::object_end && !open.empty()) {
            open.pop_back();
        } else if (event == json::parse_event_t::key && !open.empty() &&
                   !open.back().insert(parsed.get<std::string>()).second && twice.empty()) {
            twice = parsed.get<std::string>();
        }
        return true;
    };
    const json doc = json::parse(fileText, noRepeats, /*allow_exceptions=*/false);
    if (doc.is_discarded()) {
        error = "not a valid JSON document";
        return false;
    }
    if (!twice.empty()) {
        error = ToPrintable(twice) + ": given more than once";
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
    ReaderConfig c;
    std::array<std::uint8_t, 3> enter{};
    std::unique_ptr<TextCodec> codec;
    if (!CheckKeys(doc, version, error) || !ReadSettings(doc, c, enter, error) ||
        !OpenFileCodec(doc, version, encoding, codec, error)) {
        return false;
    }
    for (int k = 1; k <= static_cast<int>(kAffixFieldCount); ++k) {
        const bool on = IsSuffixField(k) && enter[static_cast<std::size_t>(k / 2 - 1)] == 1;
        if (!ReadAffix(doc, k, version, codec.get(), on, c, error)) {
            return false;
        }
    }
    out = c;
    return true;
}

}  // namespace tarvik::cli
