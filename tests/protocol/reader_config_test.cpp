/*
 * Tests the conversion between configuration response data and ReaderConfig, and the check that
 * decides whether a frame is a configuration answer. ConfigBytes builds data the way the reader
 * stores it: six leading bytes, then an affix block filled by EncodeAffixField and copied in at
 * config::kAffixBlock. FieldOf decodes one affix field back out of a decoded configuration.
 */
#include "protocol/reader_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// Configuration response data with the given texts encoded as the reader stores them.
std::vector<std::uint8_t> ConfigBytes(std::uint8_t format, std::uint8_t buzzer,
                                      std::array<std::uint8_t, 3> tracks, std::uint8_t swipe,
                                      const std::array<std::string, 6>& texts,
                                      const std::array<bool, 3>& enter) {
    // Starts from a full-length, zero-filled buffer, so unset bytes read as 0.
    std::vector<std::uint8_t> d(config::kDataLength, 0);
    d[0] = format;
    d[1] = buzzer;
    d[2] = tracks[0];
    d[3] = tracks[1];
    d[4] = tracks[2];
    d[5] = swipe;
    AffixBlock block{};
    for (int k = 1; k <= 6; ++k) {
        // Fields run 1 to 6. Only suffix fields carry an Enter flag, taken from enter[k/2-1]:
        // field 2 uses enter[0], field 4 uses enter[1], field 6 uses enter[2].
        EncodeAffixField(block, k, texts[k - 1], IsSuffixField(k) && enter[k / 2 - 1]);
    }
    std::copy(block.begin(), block.end(), d.begin() + config::kAffixBlock);
    return d;
}

DecodedAffix FieldOf(const ReaderConfig& c, int k) {
    return DecodeAffixField(AffixFieldAt(c.affixes, k), IsSuffixField(k));
}

TEST(ReaderConfigTest, DecodesResponseData) {
    const auto d = ConfigBytes(0x21, 1, {1, 0, 1}, 1, {"%", "?", "\\STX", "\\ETX", "", ""},
                               {false, true, false});
    const ReaderConfig c = DecodeConfig(d.data(), d.size());
    // 0x21 decodes to format 1: only the low four bits count.
    EXPECT_EQ(c.cardFormat, 1);  // high four bits ignored
    EXPECT_EQ(c.buzzer, 1);
    EXPECT_EQ(c.tracks, (std::array<std::uint8_t, 3>{1, 0, 1}));
    EXPECT_EQ(c.swipeEnter, 1);
    // The affix block is expected to start at data byte 6.
    EXPECT_TRUE(std::equal(c.affixes.begin(), c.affixes.end(), d.begin() + 6));
    const std::array<std::string, 6> texts = {"%", "?", "\\STX", "\\ETX", "", ""};
    for (int k = 1; k <= 6; ++k) {
        EXPECT_EQ(FieldOf(c, k).text, texts[k - 1]) << k;
    }
    EXPECT_EQ(FieldOf(c, 2).enter, EnterState::Off);
    EXPECT_EQ(FieldOf(c, 4).enter, EnterState::On);
    // Field 6 is empty, so its Enter state reads None even though enter[2] was false.
    EXPECT_EQ(FieldOf(c, 6).enter, EnterState::None);  // empty suffix field
}

TEST(ReaderConfigTest, ShortResponseReadsMissingBytesAsZero) {
    const std::uint8_t d[] = {2, 1};
    // Only two bytes are given; every later field must decode as if zero.
    const ReaderConfig c = DecodeConfig(d, sizeof d);
    EXPECT_EQ(c.cardFormat, 2);
    EXPECT_EQ(c.buzzer, 1);
    EXPECT_EQ(c.tracks, (std::array<std::uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(c.affixes, AffixBlock{});
}

// Every byte the reader may hold comes back, values the protocol does not define
// included; only the card format's high four bits are not part of it.
TEST(ReaderConfigTest, EncodeAndDecodeKeepEveryValue) {
    ReaderConfig c;
    c.cardFormat = 0x0E;
    c.buzzer = 7;
    // Out-of-range values such as 0xFF and 0xAA must survive the round trip unchanged.
    c.tracks = {2, 1, 0xFF};
    c.swipeEnter = 0xAA;
    for (std::size_t i = 0; i < c.affixes.size(); ++i) {
        c.affixes[i] = static_cast<std::uint8_t>(i * 37);
    }
    const ConfigData d = EncodeConfig(c);
    EXPECT_EQ(d[config::kTrack3], 0xFF);
    EXPECT_TRUE(DecodeConfig(d.data(), d.size()) == c);
    ReaderConfig other = c;
    // A one-bit change deep in the affix block must make the configurations unequal, so the
    // comparison covers that block.
    other.affixes[143] ^= 1;
    EXPECT_TRUE(other != c);
}

TEST(ReaderConfigTest, OnlyAWholeConfigurationIsOne) {
    // An answer counts only with command CMD_READ_CONFIG and at least kDataLength data bytes. 292,
    // the largest frame's data, is still accepted.
    EXPECT_TRUE(IsConfigurationAnswer(CMD_READ_CONFIG, config::kDataLength));
    EXPECT_TRUE(IsConfigurationAnswer(CMD_READ_CONFIG, 292));
    EXPECT_FALSE(IsConfigurationAnswer(CMD_READ_CONFIG, config::kDataLength - 1));
    EXPECT_FALSE(IsConfigurationAnswer(CMD_READ_CONFIG, 0));  // the echo of the query
    EXPECT_FALSE(IsConfigurationAnswer(CMD_CARD_DATA, config::kDataLength));
    EXPECT_FALSE(IsConfigurationAnswer(0x0100, config::kDataLength));  // high command byte
}

}  // namespace
}  // namespace tarvik
