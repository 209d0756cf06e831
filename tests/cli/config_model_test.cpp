#include "cli/config_model.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/text_escape.h"

namespace tarvik::cli {
namespace {

using nlohmann::json;

// Configuration response data with the given texts encoded as the reader stores them.
std::vector<std::uint8_t> ConfigData(std::uint8_t format, std::uint8_t buzzer,
                                     std::array<std::uint8_t, 3> tracks, std::uint8_t swipe,
                                     const std::array<std::string, 6>& texts,
                                     const std::array<bool, 3>& enter) {
    std::vector<std::uint8_t> d(config::kDataLength, 0);
    d[0] = format;
    d[1] = buzzer;
    d[2] = tracks[0];
    d[3] = tracks[1];
    d[4] = tracks[2];
    d[5] = swipe;
    AffixBlock block{};
    for (int k = 1; k <= 6; ++k) {
        EncodeAffixField(block, k, texts[k - 1], IsSuffixField(k) && enter[k / 2 - 1]);
    }
    std::copy(block.begin(), block.end(), d.begin() + config::kAffixBlock);
    return d;
}

TEST(ConfigModelTest, DecodesResponseData) {
    const auto d = ConfigData(0x21, 1, {1, 0, 1}, 1, {"%", "?", "\\STX", "\\ETX", "", ""},
                              {false, true, false});
    const ReaderConfig c = DecodeConfig(d.data(), d.size());
    EXPECT_EQ(c.cardFormat, 1);  // high four bits ignored
    EXPECT_EQ(c.buzzer, 1);
    EXPECT_EQ(c.tracks, (std::array<std::uint8_t, 3>{1, 0, 1}));
    EXPECT_EQ(c.swipeEnter, 1);
    EXPECT_EQ(c.texts, (std::array<std::string, 6>{"%", "?", "\\STX", "\\ETX", "", ""}));
    EXPECT_EQ(c.enter[0], EnterState::Off);
    EXPECT_EQ(c.enter[1], EnterState::On);
    EXPECT_EQ(c.enter[2], EnterState::None);  // empty suffix field
}

TEST(ConfigModelTest, ShortResponseReadsMissingBytesAsZero) {
    const std::uint8_t d[] = {2, 1};
    const ReaderConfig c = DecodeConfig(d, sizeof d);
    EXPECT_EQ(c.cardFormat, 2);
    EXPECT_EQ(c.buzzer, 1);
    EXPECT_EQ(c.tracks, (std::array<std::uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(c.texts[0], "");
}

TEST(ConfigModelTest, JsonRoundTripKeepsMarkersAndRawBytes) {
    ReaderConfig c;
    c.cardFormat = 2;
    c.buzzer = 0;
    c.tracks = {1, 1, 0};
    c.swipeEnter = 1;
    c.texts = {"\\STX", "\\ETX", "caf\xC3\xA9", "\xFF\x80", "a\"b\\", ""};
    c.enter = {EnterState::On, EnterState::Off, EnterState::None};

    const std::string text = ToJson(c).dump(2);
    const json doc = json::parse(text);  // throws on invalid UTF-8
    EXPECT_EQ(doc["format"], "tarvik-config");
    EXPECT_EQ(doc["version"], 1);
    EXPECT_EQ(doc["card_format"], "cadmv");
    EXPECT_EQ(doc["t1_prefix"], "\\STX");
    EXPECT_EQ(doc["t2_prefix"], "caf\xC3\xA9");
    EXPECT_EQ(doc["t2_suffix"], "\\xFF\\x80");

    ReaderConfig back;
    std::string error;
    ASSERT_TRUE(FromJson(text, back, error)) << error;
    EXPECT_TRUE(DiffFields(c, back).empty());
    EXPECT_EQ(back.texts, c.texts);
}

TEST(ConfigModelTest, UndefinedValuesStayVisibleAndAreNotImportable) {
    ReaderConfig c;
    c.cardFormat = 7;
    c.buzzer = 2;
    const json j = ToJson(c);
    EXPECT_EQ(j["card_format"], 7);
    EXPECT_EQ(j["buzzer"], 2);
    ReaderConfig back;
    std::string error;
    EXPECT_FALSE(FromJson(j.dump(), back, error));
}

TEST(ConfigModelTest, RejectsBadFilesNamingTheField) {
    const json good = ToJson(ReaderConfig{});
    struct Case {
        const char* name;
        std::string text;
        const char* field;
    };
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
        {"wrong format", with("format", "other"), "format"},
        {"wrong version", with("version", 2), "version"},
        {"card format out of range", with("card_format", "iso2"), "card_format"},
        {"card format as number", with("card_format", 1), "card_format"},
        {"buzzer out of range", with("buzzer", 2), "buzzer"},
        {"track as text", with("track2", "enable"), "track2"},
        {"text over 20 bytes", with("t2_suffix", std::string(21, 'x')), "t2_suffix"},
        {"escaped bytes count as bytes", with("t1_prefix", "\\xFF" + std::string(20, 'x')),
         "t1_prefix"},
        {"text not a string", with("t1_prefix", 5), "t1_prefix"},
    };
    for (const Case& c : cases) {
        ReaderConfig out;
        std::string error;
        EXPECT_FALSE(FromJson(c.text, out, error)) << c.name;
        EXPECT_NE(error.find(c.field), std::string::npos) << c.name << ": " << error;
    }
    ReaderConfig out;
    std::string error;
    EXPECT_TRUE(FromJson(with("t2_suffix", std::string(20, 'x')), out, error)) << error;
}

TEST(ConfigModelTest, StoredFormComparesMarkersAndEnterLikeTheReader) {
    ReaderConfig wanted;
    wanted.texts = {"ab\\STX", "", "", "x", "", ""};
    wanted.enter = {EnterState::On, EnterState::On, EnterState::Off};
    const ReaderConfig stored = AsStored(wanted);
    EXPECT_EQ(stored.texts[0], "\\STX");
    EXPECT_EQ(stored.enter[0], EnterState::On);  // empty suffix with Enter is CR LF

    ReaderConfig got = stored;
    got.enter[2] = EnterState::None;  // an empty field reads as no Enter: same as off
    EXPECT_TRUE(DiffFields(stored, got).empty());
    got.texts[3] = "y";
    got.tracks[1] = 1;
    EXPECT_EQ(DiffFields(stored, got), (std::vector<std::string>{"track2", "t2_suffix"}));
}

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
    EXPECT_EQ(ToPrintable(std::string("a\x1B[2J\r\n", 7)), "a\\x1B[2J\\x0D\\x0A");
}

}  // namespace
}  // namespace tarvik::cli
