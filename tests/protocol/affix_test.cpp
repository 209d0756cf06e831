#include "protocol/affix.h"

#include <gtest/gtest.h>

#include "hex.h"

namespace tarvik {
namespace {

using test::Hex;

std::vector<std::uint8_t> Field(const AffixBlock& block, int k) {
    const auto* f = block.data() + 24 * (k - 1);
    return std::vector<std::uint8_t>(f, f + 24);
}

// A 24-byte field: length byte, then the given content, zero-padded.
std::vector<std::uint8_t> Expect(std::uint8_t length, const std::vector<std::uint8_t>& content) {
    std::vector<std::uint8_t> f(24, 0);
    f[0] = length;
    std::copy(content.begin(), content.end(), f.begin() + 1);
    return f;
}

std::vector<std::uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

TEST(AffixEncode, FieldsFromTexts) {
    const std::string twenty(20, 'x');
    const struct {
        const char* name;
        int k;
        std::string text;
        bool enter;
        std::vector<std::uint8_t> field;
    } cases[] = {
        {"STX marker", 1, "\\STX", false, Expect(1, {0x02})},
        {"keyword at start is text", 1, "STX", false, Expect(3, Bytes("STX"))},
        {"ETX marker", 3, "ab\\ETX", false, Expect(1, {0x03})},
        {"ETX wins over STX", 5, "\\STX\\ETX", false, Expect(1, {0x03})},
        {"only first occurrence counts", 1, "STXa\\STX", false, Expect(8, Bytes("STXa\\STX"))},
        {"suffix marker with Enter", 2, "\\ETX", true, Expect(3, {0x03, 0x0D, 0x0A})},
        {"empty suffix with Enter", 4, "", true, Expect(2, {0x0D, 0x0A})},
        {"empty suffix without Enter", 4, "", false, Expect(0, {})},
        {"prefix ignores Enter", 1, "ab", true, Expect(2, Bytes("ab"))},
        {"20 bytes with Enter", 6, twenty, true,
         Expect(22,
                [&] {
                    auto v = Bytes(twenty);
                    v.push_back(0x0D);
                    v.push_back(0x0A);
                    return v;
                }())},
        {"21-byte prefix", 1, twenty + "y", false, Expect(21, {})},
        {"21-byte suffix with Enter", 2, twenty + "y", true, Expect(0, {})},
        {"UTF-8 text", 1, "\xE5\x8D\xA1", false, Expect(3, {0xE5, 0x8D, 0xA1})},
    };
    for (const auto& c : cases) {
        AffixBlock block;
        block.fill(0xEE);
        EncodeAffixField(block, c.k, c.text, c.enter);
        EXPECT_EQ(Field(block, c.k), c.field) << c.name;
        for (int other = 1; other <= 6; ++other) {
            if (other != c.k) {
                EXPECT_EQ(Field(block, other), std::vector<std::uint8_t>(24, 0xEE)) << c.name;
            }
        }
    }
}

// In a double-byte encoding a trail byte can be an ASCII letter: a keyword that begins
// inside a character is no keyword.
TEST(AffixEncode, KeywordsCountOnlyAtCharacterStarts) {
    const struct {
        const char* name;
        std::string text;
        std::vector<bool> starts;
        std::vector<std::uint8_t> field;
    } cases[] = {
        // B0 53 is one character whose second byte is 'S'.
        {"S inside a character",
         "\xB0"
         "STX",
         {true, false, true, true},
         Expect(4, {0xB0, 'S', 'T', 'X'})},
        {"later keyword at a start",
         "\xB0"
         "STXSTX",
         {true, false, true, true, true, true, true},
         Expect(1, {0x02})},
        {"every byte a start",
         "\xB0"
         "STX",
         {true, true, true, true},
         Expect(1, {0x02})},
    };
    for (const auto& c : cases) {
        AffixBlock block{};
        EncodeAffixField(block, 1, c.text, false, &c.starts);
        EXPECT_EQ(Field(block, 1), c.field) << c.name;
    }
}

TEST(AffixDecode, DisplayTextsAndEnterStates) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> field;
        bool suffix;
        std::string text;
        EnterState enter;
    } cases[] = {
        {"STX", Expect(1, {0x02}), false, "\\STX", EnterState::None},
        {"plain STX letters", Expect(3, Bytes("STX")), false, "STX", EnterState::None},
        {"ETX with Enter", Expect(3, {0x03, 0x0D, 0x0A}), true, "\\ETX", EnterState::On},
        {"empty with Enter", Expect(2, {0x0D, 0x0A}), true, "", EnterState::On},
        {"empty field", Expect(0, {}), true, "", EnterState::None},
        {"ab CR LF", Expect(4, {'a', 'b', 0x0D, 0x0A}), true, "ab", EnterState::On},
        {"abcd", Expect(4, Bytes("abcd")), true, "abcd", EnterState::Off},
        {"marker decides alone", Expect(3, {0x02, 0x41, 0x42}), false, "\\STX", EnterState::None},
        {"prefix not searched for CR LF", Expect(4, {'a', 'b', 0x0D, 0x0A}), false, "ab\r\n",
         EnterState::None},
        {"length beyond the field", Expect(0xFF, Bytes("0123456789abcdefghijklm")), false,
         "0123456789abcdefghijklm", EnterState::None},
        // Read as a 23-byte field: its last two bytes are cut, wherever the pair was.
        {"length beyond the field with CR LF", Expect(0xFF, Bytes("ab\r\n")), true, "ab\r\n",
         EnterState::On},
    };
    for (const auto& c : cases) {
        const DecodedAffix d = DecodeAffixField(c.field.data(), c.suffix);
        EXPECT_EQ(d.text, c.text) << c.name;
        EXPECT_EQ(d.enter, c.enter) << c.name;
    }
}

TEST(AffixFrame, EmptySetUpFrame) {
    const DeviceFrame f = BuildAffixFrame({"", "", "", "", "", ""}, {false, false, false});
    std::vector<std::uint8_t> expected = Hex("AA BB 00 95 01 00 04");
    expected.resize(7 + 144, 0);
    expected.push_back(0x05);
    expected.push_back(0xAB);
    EXPECT_EQ(test::ToVector(f), expected);
}

TEST(AffixFrame, FieldsInBlockOrderWithTrackEnters) {
    const DeviceFrame f =
        BuildAffixFrame({"p1", "s1", "p2", "s2", "\\STX", "s3"}, {true, false, true});
    ASSERT_EQ(f.size, 153u);
    EXPECT_EQ(f[7], 2);   // T1 prefix
    EXPECT_EQ(f[31], 4);  // T1 suffix + CR LF
    EXPECT_EQ(f[34], 0x0D);
    EXPECT_EQ(f[79], 2);   // T2 suffix, no Enter
    EXPECT_EQ(f[103], 1);  // T3 prefix marker
    EXPECT_EQ(f[104], 0x02);
    EXPECT_EQ(f[127], 4);  // T3 suffix + CR LF
    std::uint8_t x = 0;
    for (int i = 4; i <= 150; ++i) {
        x ^= f[static_cast<std::size_t>(i)];
    }
    EXPECT_EQ(f[151], x);
    EXPECT_EQ(f[152], 0xAB);
    // What the decoder reads back is what was typed.
    EXPECT_EQ(DecodeAffixField(f.data() + 7 + 120, true).text, "s3");
    EXPECT_EQ(DecodeAffixField(f.data() + 7 + 96, false).text, "\\STX");
}

TEST(AffixTrackBytes, WhatTheReaderPutsAroundATrack) {
    EXPECT_EQ(AffixTrackBytes(""), "");
    EXPECT_EQ(AffixTrackBytes("%A"), "%A");
    EXPECT_EQ(AffixTrackBytes("\\STX"), "\x02");
    EXPECT_EQ(AffixTrackBytes("x\\ETX"), "\x03");
    EXPECT_EQ(AffixTrackBytes("STX"), "STX");
    EXPECT_EQ(AffixTrackBytes(std::string(21, 'x')), "");  // too long: the field is empty
}

}  // namespace
}  // namespace tarvik
