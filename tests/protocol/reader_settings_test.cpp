// What the compiler cannot check of the table of settings (the rest is checked where
// the table is compiled, in protocol/reader_settings.cpp).
#include "protocol/reader_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "protocol/answers.h"

namespace tarvik {
namespace {

// Every byte of ReaderConfig is the field of exactly one setting.
TEST(ReaderSettingsTest, EveryByteOfTheConfigurationIsOneSettings) {
    ReaderConfig c;
    const auto* first = reinterpret_cast<const std::uint8_t*>(&c);
    std::vector<int> owners(sizeof c, 0);
    for (const SettingRow& s : kSettings) {
        const std::uint8_t* bytes = s.value.field.In(c);
        ASSERT_GE(bytes, first);
        ASSERT_LE(bytes + s.value.field.size, first + sizeof c);
        for (std::size_t i = 0; i < s.value.field.size; ++i) {
            ++owners[static_cast<std::size_t>(bytes - first) + i];
        }
        const ReaderConfig& constC = c;
        EXPECT_EQ(s.value.field.In(constC), bytes);
    }
    EXPECT_EQ(owners, std::vector<int>(sizeof c, 1));
}

// A setting's bytes go out in its frame and come back in the configuration answer
// where the table says; the comparison sees each of them.
TEST(ReaderSettingsTest, EachSettingsBytesTravelWhereTheTableSays) {
    for (const SettingRow& s : kSettings) {
        SCOPED_TRACE(s.names.command);
        ReaderConfig c;
        std::uint8_t* bytes = s.value.field.In(c);
        for (std::size_t i = 0; i < s.value.field.size; ++i) {
            bytes[i] = static_cast<std::uint8_t>((i * 7 + 1) & s.wire.configMask);
        }
        EXPECT_FALSE(c == ReaderConfig{});

        const DeviceFrame frame = SettingFrame(s.id, c);
        ASSERT_EQ(frame.size, s.value.field.size + kFrameOverhead);
        EXPECT_EQ(frame[kFrameAddress], s.wire.address);
        EXPECT_EQ(frame[kFrameCommand], s.answer.code);
        EXPECT_TRUE(std::equal(bytes, bytes + s.value.field.size, frame.begin() + kFrameData));
        EXPECT_EQ(frame[frame.size - 2], FrameChecksum(frame.data(), frame.size - 4));

        const ConfigData d = EncodeConfig(c);
        EXPECT_TRUE(std::equal(bytes, bytes + s.value.field.size, d.begin() + s.wire.configOffset));
        EXPECT_TRUE(DecodeConfig(d.data(), d.size()) == c);
    }
}

TEST(ReaderSettingsTest, EachSettingIsFoundByItsCodeWithItsAnswer) {
    for (const SettingRow& s : kSettings) {
        SCOPED_TRACE(s.names.command);
        EXPECT_EQ(FindSetting(s.answer.code), &s);
        EXPECT_EQ(FindAnswerRule(s.answer.code), &s.answer);
        EXPECT_EQ(&SettingOf(s.id), &s);
    }
    for (std::uint16_t code :
         {CMD_READ_CONFIG, CMD_RESTORE_DEFAULTS, CMD_HEARTBEAT, CMD_DISCONNECT, CMD_CARD_DATA}) {
        EXPECT_EQ(FindSetting(code), nullptr) << code;
    }
}

}  // namespace
}  // namespace tarvik
