/*
 * Tests for the reader configuration's JSON export and import and for the text escaping that
 * guards terminal output. ToJson and FromJson are checked as a pair: each 24-byte prefix or suffix
 * field, each setting of the kSettings table and each version 1 file must come back as it went in.
 * Bad files must be refused with an error that names the offending key. DiffFields and FactoryDiff
 * must name changed fields by their file keys. The helpers build fields byte by byte, write them
 * in the exported hex form, open codecs, and derive the factory configuration from the settings
 * table.
 */
#include "cli/config_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/config_json.h"
#include "cli/text_escape.h"
#include "text/text_codec.h"

#include "tests/text/invisible_cases.h"

namespace tarvik::cli {
namespace {

using nlohmann::json;

// Wine has no GB18030 code page; GBK reads every byte these tests give it alike.
const std::string& Gb18030() {
    // The name is probed once and cached for the whole run, so every test that asks for it gets
    // the same encoding.
    static const std::string name = [] {
        std::string error;
        return TextCodec::Open("GB18030", "UTF-8", error) ? "GB18030" : "GBK";
    }();
    return name;
}

std::unique_ptr<TextCodec> Codec(const std::string& encoding = "UTF-8") {
    // A failed open is recorded as a test failure carrying the codec's error text, without
    // stopping the test.
    std::string error;
    auto codec = TextCodec::Open(encoding, "UTF-8", error);
    EXPECT_NE(codec, nullptr) << error;
    return codec;
}

// A field written byte by byte, the rest zero.
void PutField(ReaderConfig& c, int k, const std::vector<std::uint8_t>& bytes) {
    // Field k counts from 1 and owns 24 bytes, so k = 4 starts at offset 72. Zeroing first keeps
    // stale bytes of an earlier case out of the comparison. Callers pass at most 24 bytes.
    std::uint8_t* f = c.affixes.data() + 24 * (k - 1);
    std::fill(f, f + 24, 0);
    std::copy(bytes.begin(), bytes.end(), f);
}

// A field's 24 bytes as an exported file writes them.
std::string HexField(std::vector<std::uint8_t> bytes) {
    // Short fields are padded with zeros, because the exported form always lists all 24 bytes.
    bytes.resize(24, 0);
    std::string out;
    for (std::uint8_t b : bytes) {
        char buf[4];
        // Only the first byte has no leading space, so {1, 'A'} becomes "01 41 00 ..." with 24
        // groups.
        std::snprintf(buf, sizeof buf, out.empty() ? "%02X" : " %02X", b);
        out += buf;
    }
    return out;
}

// Export then import gives back every field byte for byte, whatever it holds.
TEST(ConfigModelTest, JsonRoundTripKeepsEveryFieldByteForByte) {
    // Twenty bytes is the longest text the importer accepts, as the 20 and 21 byte cases further
    // down show.
    const std::string twenty(20, 'z');
    const struct {
        const char* name;
        const char* encoding;
        std::vector<std::uint8_t> field;
        bool suffix;
        // The leading byte of each field acts as its length, so {20, 'z' x 20} fills the field
        // exactly, and 21 or 0xFF overrun it.
        const char* text;  // as the file shows it; nullptr: not checked
        bool bytesKey;     // the file needs the field's own bytes
    } cases[] = {
        {"marker", "UTF-8", {1, 0x02}, false, "\\STX", false},
        {"ETX with Enter", "UTF-8", {3, 0x03, 0x0D, 0x0A}, true, "\\ETX", false},
        {"looks like an escape", "UTF-8", {4, '\\', 'x', 'A', 'B'}, false, "\\x5CxAB", false},
        {"bytes above 0x7F",
         "UTF-8",
         {4, 0x80, 0xA1, 0xFE, 0xFF},
         false,
         "\\x80\\xA1\\xFE\\xFF",
         false},
        {"UTF-8 text", "UTF-8", {5, 'c', 'a', 'f', 0xC3, 0xA9}, false, "caf\xC3\xA9", false},
        {"code page text", Gb18030().c_str(), {4, 0xB0, 0xA1, 0xC3, 0xFB}, false, nullptr, false},
        {"CR LF in a prefix", "UTF-8", {4, 'a', 0x0D, 0x0A, 'b'}, false, "a\r\nb", false},
        {"CR LF inside a suffix", "UTF-8", {4, 'a', 0x0D, 0x0A, 'b'}, true, nullptr, true},
        {"lone LF", "UTF-8", {3, 'x', 0x0A, 'y'}, true, "x\ny", false},
        {"empty", "UTF-8", {}, true, "", false},
        {"empty with Enter", "UTF-8", {2, 0x0D, 0x0A}, true, "", false},
        {"20 bytes", "UTF-8",
         [&] {
             std::vector<std::uint8_t> f = {20};
             f.insert(f.end(), twenty.begin(), twenty.end());
             return f;
         }(),
         false, "zzzzzzzzzzzzzzzzzzzz", false},
        {"keyword its own letters", "UTF-8", {4, 'a', 'S', 'T', 'X'}, false, "aSTX", true},
        {"marker with bytes behind", "UTF-8", {3, 0x02, 'A', 'B'}, false, "\\STX", true},
        {"21 with no content", "UTF-8", {21}, false, "", true},
        {"length beyond the field", "UTF-8", {0xFF, '1', '2'}, false, "12", true},
        {"a byte after the zero", "UTF-8", {3, 'a', 0, 'b'}, false, "a", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto codec = Codec(c.encoding);
        ReaderConfig config;
        // The other settings are fixed, so only the field under test can make the comparisons
        // differ.
        config.cardFormat = 2;
        config.tracks = {1, 0, 1};
        // Field 3 is the track 2 prefix and field 4 is the track 2 suffix, matching the key order
        // used in the version 1 test.
        const int k = c.suffix ? 4 : 3;
        PutField(config, k, c.field);
        const std::string file = ToJson(config, *codec).dump(2);
        // Parsing the export again proves the exporter produced valid JSON text, including for
        // bytes above 0x7F.
        const json doc = json::parse(file);  // throws on invalid UTF-8
        EXPECT_EQ(doc["version"], 2);
        EXPECT_EQ(doc["encoding"], c.encoding);
        if (c.text != nullptr) {
            EXPECT_EQ(doc[AffixKey(k)], c.text);
        }
        // The _bytes key must appear exactly when the text alone cannot rebuild the field.
        // Examples are stray bytes after the length, CR LF inside a suffix, or text that reads
        // like a keyword.
        EXPECT_EQ(doc.contains(AffixKey(k) + "_bytes"), c.bytesKey);
        ReaderConfig back;
        std::string error;
        // The file's own encoding counts, not the one the importer would use.
        ASSERT_TRUE(FromJson(file, "CP1252", back, error)) << error;
        // Comparing raw bytes catches what DiffFields ignores, such as bytes past the length. The
        // empty diff shows the two checks agree.
        EXPECT_EQ(back.affixes, config.affixes);
        EXPECT_TRUE(DiffFields(config, back).empty());
    }
}

TEST(ConfigModelTest, UndefinedValuesStayVisibleAndAreNotImportable) {
    ReaderConfig c;
    // A card format of 7 and a buzzer of 2 lie outside the accepted values. Export keeps them as
    // plain numbers, so the user sees them, but the import check refuses the resulting file.
    c.cardFormat = 7;
    c.buzzer = 2;
    const json j = ToJson(c, *Codec());
    EXPECT_EQ(j["card_format"], 7);
    EXPECT_EQ(j["buzzer"], 2);
    ReaderConfig back;
    std::string error;
    EXPECT_FALSE(FromJson(j.dump(), "", back, error));
}

TEST(ConfigModelTest, RejectsBadFilesNamingTheField) {
    const json good = ToJson(ReaderConfig{}, *Codec());
    struct Case {
        const char* name;
        std::string text;
        const char* field;
    };
    // Each case edits a copy of a valid export, so exactly one key is wrong and the error can only
    // be about that key.
    auto with = [&](const char* key, json value) {
        json j = good;
        j[key] = std::move(value);
        return j.dump();
    };
    auto without = [&](const char* key) {
        json j = good;
        j.erase(key);
        return j.dump();
    };
    const Case cases[] = {
        {"malformed", "{\"format\": \"tarvik-config\",", "JSON"},
        {"not an object", "[1, 2]", "object"},
        {"invalid UTF-8", "{\"t1_prefix\": \"\xFF\"}", "JSON"},
        {"unknown key", with("colour", "red"), "colour"},
        {"missing key", without("t3_enter"), "t3_enter"},
        {"missing version", without("version"), "version"},
        {"wrong format", with("format", "other"), "format"},
        {"wrong version", with("version", 3), "version"},
        {"card format out of range", with("card_format", "iso2"), "card_format"},
        {"card format as number", with("card_format", 1), "card_format"},
        {"buzzer out of range", with("buzzer", 2), "buzzer"},
        {"track as text", with("track2", "enable"), "track2"},
        {"text over 20 bytes", with("t2_suffix", std::string(21, 'x')), "t2_suffix"},
        {"escaped bytes count as bytes", with("t1_prefix", "\\xFF" + std::string(20, 'x')),
         "t1_prefix"},
        {"text not a string", with("t1_prefix", 5), "t1_prefix"},
        {"unknown encoding", with("encoding", "NO-SUCH-CODE"), "encoding"},
        {"encoding not a name", with("encoding", 8), "encoding"},
        {"text the encoding lacks",
         [&] {
             json j = good;
             // The UTF-8 text is valid JSON, but it has no bytes in the declared encoding. The
             // error must blame the field, not the encoding.
             j["encoding"] = "CP1252";
             j["t3_prefix"] = "\xE5\x95\x8A";
             return j.dump();
         }(),
         "t3_prefix"},
        {"field bytes malformed", with("t1_prefix_bytes", "01 02"), "t1_prefix_bytes"},
        {"field bytes for another text", with("t1_prefix_bytes", HexField({1, 'A'})),
         "t1_prefix_bytes"},
        {"field bytes for another Enter", with("t2_suffix_bytes", HexField({2, 0x0D, 0x0A})),
         "t2_suffix_bytes"},
        {"field bytes in version 1",
         [&] {
             json j = good;
             // Version 1 files carry no encoding key, and the _bytes key must not be accepted in
             // them.
             j["version"] = 1;
             j.erase("encoding");
             j["t1_prefix_bytes"] = "00";
             return j.dump();
         }(),
         "t1_prefix_bytes"},
    };
    for (const Case& c : cases) {
        ReaderConfig out;
        std::string error;
        EXPECT_FALSE(FromJson(c.text, "", out, error)) << c.name;
        // Each check looks only for the field name inside the error, so the rest of the wording
        // can change freely.
        EXPECT_NE(error.find(c.field), std::string::npos) << c.name << ": " << error;
    }
    ReaderConfig out;
    std::string error;
    // This is the boundary: exactly 20 bytes is accepted where 21 was refused above.
    EXPECT_TRUE(FromJson(with("t2_suffix", std::string(20, 'x')), "", out, error)) << error;
}

// What older builds wrote still imports as they meant it, or is refused by name.
TEST(ConfigModelTest, VersionOneFilesImportOrAreRefusedNamingTheField) {
    // The version 1 schema uses a named card format, booleans for buzzer and tracks, and a
    // swipe_enter key. Import maps "aamva" to 1 and true to 1.
    json v1 = {{"format", "tarvik-config"},
               {"version", 1},
               {"card_format", "aamva"},
               {"buzzer", true},
               {"track1", true},
               {"track2", false},
               {"track3", true},
               {"swipe_enter", false}};
    // Every field and Enter key is present, so only the values set below can decide the result.
    for (int k = 1; k <= 6; ++k) {
        v1[AffixKey(k)] = "";
    }
    for (int t = 1; t <= 3; ++t) {
        v1[EnterKey(t)] = false;
    }
    v1["t1_prefix"] = "%";
    v1["t1_suffix"] = "\\ETX";
    // Enter is stored as CR LF inside the field. The \ETX suffix with Enter therefore becomes {3,
    // 0x03, 0x0D, 0x0A}.
    v1["t1_enter"] = true;
    v1["t2_prefix"] = "caf\xC3\xA9";
    v1["t3_suffix"] = "\\x41";  // never written for a byte below 0x80: its own letters

    ReaderConfig c;
    std::string error;
    // GB18030 is passed as the importer's encoding, yet field 3 keeps the UTF-8 bytes unchanged. A
    // version 1 text is its field's bytes.
    ASSERT_TRUE(FromJson(v1.dump(), Gb18030(), c, error)) << error;
    ReaderConfig expected;
    expected.cardFormat = 1;
    expected.buzzer = 1;
    expected.tracks = {1, 0, 1};
    PutField(expected, 1, {1, '%'});
    PutField(expected, 2, {3, 0x03, 0x0D, 0x0A});
    PutField(expected, 3, {5, 'c', 'a', 'f', 0xC3, 0xA9});  // the bytes as they stood
    PutField(expected, 6, {4, '\\', 'x', '4', '1'});
    EXPECT_EQ(c.affixes, expected.affixes);
    EXPECT_TRUE(DiffFields(expected, c).empty());

    // \xAB was a byte or those four characters: the file cannot say which.
    for (const char* text : {"\\xAB", "a\\xff"}) {
        // Both texts hold an escape at or above 0x80, which is ambiguous in version 1. The file is
        // refused, and the error names t2_suffix.
        v1["t2_suffix"] = text;
        EXPECT_FALSE(FromJson(v1.dump(), "", c, error)) << text;
        EXPECT_NE(error.find("t2_suffix"), std::string::npos) << error;
    }
}

TEST(ConfigModelTest, DiffNamesFieldsAsTheReaderShowsThem) {
    const auto codec = Codec();
    ReaderConfig wanted;
    SetAffix(wanted, 1, "ab\\STX", false, *codec);
    SetAffix(wanted, 4, "x", true, *codec);
    // The shown text starts at the marker, so the leading "ab" does not appear in it.
    EXPECT_EQ(AffixOf(wanted, 1).text, "\\STX");
    ReaderConfig got = wanted;
    EXPECT_TRUE(DiffFields(wanted, got).empty());
    // The expected list runs in field order, not in the order the changes are made here.
    // DiffFields reports by field position.
    got.tracks[1] = 1;
    SetAffix(got, 4, "y", true, *codec);     // another text
    SetAffix(got, 2, "", true, *codec);      // Enter only
    // A zero length with a stray byte behind it shows as an empty prefix, yet DiffFields still
    // names t3_prefix.
    PutField(got, 5, {0, 0, 0, 0, 0, 'q'});  // bytes that show alike
    EXPECT_EQ(DiffFields(wanted, got),
              (std::vector<std::string>{"track2", "t1_enter", "t2_suffix", "t3_prefix"}));
}

// The factory settings as the table gives them: no prefix or suffix.
ReaderConfig Factory() {
    ReaderConfig c;
    for (const SettingRow& s : kSettings) {
        // Rows that are not byte-valued fill zero bytes and keep their default.
        std::fill_n(s.value.field.In(c), ByteValued(s) ? s.value.field.size : 0, s.value.factory);
    }
    return c;
}

// Each value of each setting in the table goes into a file and back, and a change of
// it is named by its own key, in the comparisons and in `show`.
TEST(ConfigModelTest, EverySettingOfTheTableTravelsAndIsNamed) {
    const auto codec = Codec();
    const ReaderConfig factory = Factory();
    // The factory configuration built from the table must report no differences from the factory.
    EXPECT_TRUE(FactoryDiff(factory).empty());
    std::ostringstream factoryShown;
    PrintPlain(factoryShown, factory, *codec);
    for (const SettingRow& s : kSettings) {
        // Every byte of a multi-byte setting is tried with every word index as its value, one part
        // at a time.
        for (std::size_t part = 0; ByteValued(s) && part < s.value.field.size; ++part) {
            for (std::size_t v = 0; v < WordCount(s.names.words); ++v) {
                SCOPED_TRACE(std::string(s.names.jsonKeys[part]) + " " + s.names.words[v]);
                ReaderConfig c = factory;
                s.value.field.In(c)[part] = static_cast<std::uint8_t>(v);
                // Exactly one value per part equals the factory value. That value must produce no
                // diff and an unchanged `show` output.
                const bool changed = v != s.value.factory;
                const std::vector<std::string> named =
                    changed ? std::vector<std::string>{s.names.jsonKeys[part]}
                            : std::vector<std::string>{};
                EXPECT_EQ(DiffFields(factory, c), named);
                EXPECT_EQ(FactoryDiff(c), named);

                const json doc = ToJson(c, *codec);
                ASSERT_TRUE(doc.contains(s.names.jsonKeys[part]));
                ReaderConfig back;
                std::string error;
                ASSERT_TRUE(FromJson(doc.dump(), "", back, error)) << error;
                // Full equality also covers fields that DiffFields would not name.
                EXPECT_TRUE(back == c);

                std::ostringstream shown;
                PrintPlain(shown, c, *codec);
                EXPECT_EQ(shown.str() != factoryShown.str(), changed);
                // The word for each value must appear in the plain output, so every value has a
                // visible name.
                EXPECT_NE(shown.str().find(s.names.shown[v]), std::string::npos);
            }
        }
    }
}

// ToJsonSafe escapes as \xHH only the bytes that do not form valid UTF-8. FromJsonSafe undoes it,
// so each pair round-trips both ways.
TEST(TextEscapeTest, OnlyInvalidBytesAreEscaped) {
    const struct {
        std::string bytes;
        std::string safe;
    } cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9", "\xC3\xA9"},                          // valid two-byte sequence
        {"\xC3", "\\xC3"},                                 // truncated sequence
        {"\xE0\x80\x80", "\\xE0\\x80\\x80"},               // overlong form
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},               // surrogate
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},          // four bytes
        {std::string("\x02", 1), std::string("\x02", 1)},  // JSON escapes control bytes itself
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToJsonSafe(c.bytes), c.safe);
        EXPECT_EQ(FromJsonSafe(c.safe), c.bytes);
    }
    // Escapes below 0x80 are never produced, so such text is taken literally.
    EXPECT_EQ(FromJsonSafe("\\x41\\xG0\\x"), "\\x41\\xG0\\x");
    // ToPrintable escapes ESC, CR and LF, but keeps printable characters such as "[2J".
    EXPECT_EQ(ToPrintable(std::string("a\x1B[2J\r\n", 7)), "a\\x1B[2J\\x0D\\x0A");
}

// A profile's keys, a file name, a prefix: what a message or `show` quotes of the
// user's own input reaches the terminal with nothing in it that acts on the terminal
// or hides or reorders text.
TEST(TextEscapeTest, QuotedInputIsEscapedLikeAllOutput) {
    // The input holds OSC and CSI sequences and a two-byte C1 control. The expected form shows
    // each control byte as \xHH text.
    const std::string hostile = "\x1B]0;PWNED\x07\x1B[2J\xC2\x9B";
    const std::string hostileShown = "\\x1B]0;PWNED\\x07\\x1B[2J\\xC2\\x9B";
    const json good = ToJson(ReaderConfig{}, *Codec());
    for (const bool twice : {false, true}) {
        std::string text = good.dump();
        // Inserting right after the opening brace makes the hostile key the first unknown key. The
        // error must begin with it, escaped, even when it appears twice.
        text.insert(1, json(hostile).dump() + ":1," + (twice ? json(hostile).dump() + ":1," : ""));
        ReaderConfig out;
        std::string error;
        EXPECT_FALSE(FromJson(text, "", out, error));
        EXPECT_EQ(error.find('\x1B'), std::string::npos) << error;
        EXPECT_EQ(error.rfind(hostileShown, 0), 0u) << error;
    }
    for (const test::InvisibleCase& c : test::kInvisibleCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToPrintable(std::string("dir/a") + c.utf8 + "b.json"),
                  std::string("dir/a") + c.shown + "b.json");
        // SafeJson rewrites invisible characters into JSON escapes, and parsing restores the
        // original characters.
        EXPECT_EQ(SafeJson(json(std::string("a") + c.utf8).dump()),
                  std::string("\"a") + c.json + "\"");
        EXPECT_EQ(json::parse(SafeJson(json(c.utf8).dump())), c.utf8);

        ReaderConfig out;
        std::string error;
        json j = good;
        j[std::string("key") + c.utf8] = 1;
        EXPECT_FALSE(FromJson(j.dump(), "", out, error));
        // An unknown key holding an invisible character is quoted in the error in its shown form.
        EXPECT_NE(error.find(std::string("key") + c.shown), std::string::npos) << error;

        ReaderConfig config;
        // Writing the field directly bypasses any checks SetAffix makes, so PrintPlain must escape
        // by itself.
        EncodeAffixField(config.affixes, 3, std::string("p") + c.utf8 + "q", false);
        std::ostringstream shown;
        PrintPlain(shown, config, *Codec());
        EXPECT_EQ(shown.str().find(c.utf8), std::string::npos) << shown.str();
        EXPECT_NE(shown.str().find(std::string("p") + c.shown + "q"), std::string::npos)
            << shown.str();
    }
}

}  // namespace
}  // namespace tarvik::cli
