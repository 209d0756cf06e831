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

// A byte of a setting: a Choice's value by its name, a Switch's as a Boolean; what has
// no name stays a number.
json ValueJson(const SettingRow& s, std::uint8_t v) {
    if (s.value.kind == SettingKind::Switch) {
        return FlagJson(v);
    }
    if (v < WordCount(s.names.words)) {
        return json(s.names.words[v]);
    }
    return json(v);
}

// "\"iso\", \"aamva\" or \"cadmv\""
std::string Alternatives(const ValueWords& words) {
    const std::size_t n = WordCount(words);
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += std::string(i == 0 ? "" : i + 1 == n ? " or " : ", ") + "\"" + words[i] + "\"";
    }
    return out;
}

// Byte `i` of a setting from its key.
bool ReadValue(const json& doc, const SettingRow& s, std::size_t i, ReaderConfig& c,
               std::string& error) {
    const std::string key = s.names.jsonKeys[i];
    std::uint8_t& out = s.value.field.In(c)[i];
    if (s.value.kind == SettingKind::Switch) {
        return ReadFlag(doc, key, out, error);
    }
    const json& v = doc.at(key);
    for (std::size_t n = 0; v.is_string() && n < WordCount(s.names.words); ++n) {
        if (v == s.names.words[n]) {
            out = static_cast<std::uint8_t>(n);
            return true;
        }
    }
    error = key + ": expected " + Alternatives(s.names.words);
    return false;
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
    std::set<std::string> required = {"format", "version"};
    std::set<std::string> optional;
    for (const SettingRow& s : kSettings) {
        for (std::size_t i = 0; ByteValued(s) && i < s.value.field.size; ++i) {
            required.insert(s.names.jsonKeys[i]);
        }
    }
    for (int t = 1; t <= static_cast<int>(kTrackCount); ++t) {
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

// The settings of bytes of their own, and the Enter flags of the suffixes: the reader's
// own settings first, then each track's.
bool ReadSettings(const json& doc, ReaderConfig& c, std::array<std::uint8_t, kTrackCount>& enter,
                  std::string& error) {
    for (const SettingRow& s : kSettings) {
        if (ByteValued(s) && !s.value.perTrack && !ReadValue(doc, s, 0, c, error)) {
            return false;
        }
    }
    for (std::size_t t = 0; t < kTrackCount; ++t) {
        for (const SettingRow& s : kSettings) {
            if (ByteValued(s) && s.value.perTrack && !ReadValue(doc, s, t, c, error)) {
                return false;
            }
        }
        if (!ReadFlag(doc, EnterKey(static_cast<int>(t + 1)), enter[t], error)) {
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
    for (const SettingRow& s : kSettings) {
        for (std::size_t i = 0; ByteValued(s) && i < s.value.field.size; ++i) {
            j[s.names.jsonKeys[i]] = ValueJson(s, s.value.field.In(c)[i]);
        }
    }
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
    std::array<std::uint8_t, kTrackCount> enter{};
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
