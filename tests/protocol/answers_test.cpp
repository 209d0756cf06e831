#include "protocol/answers.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/frames.h"

namespace tarvik {
namespace {

std::string Text(std::uint16_t command, bool ok, bool on = true) {
    const char* text = AnswerText(command, ok, on);
    return text != nullptr ? text : "(none)";
}

TEST(AnswersTest, SettingsAnswersHaveTheReadersWords) {
    const struct {
        std::uint16_t code;
        const char* success;
        const char* failure;
    } cases[] = {
        {CMD_SET_CARD_FORMAT, "Card type is set success", "Card type is set fail"},
        {CMD_SET_BUZZER, "Buzzer set success", "Buzzer set fail"},
        {CMD_SET_TRACKS, "Track set success", "Track set fail"},
        {CMD_SET_AFFIXES, "Before the suffix set OK", "Before the suffix setting failure"},
        {CMD_RESTORE_DEFAULTS, "Restore the default Settings",
         "Restore the default Settings to fail"},
        {CMD_SET_SWIPE_ENTER, "add swip data enter OK", "Set swip data enter fail"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text(c.code, true), c.success) << c.code;
        EXPECT_EQ(Text(c.code, false), c.failure) << c.code;
        EXPECT_TRUE(ResumesCardText(c.code)) << c.code;
    }
    // Only the swipe-data Enter answer says which way it went.
    EXPECT_EQ(Text(CMD_SET_SWIPE_ENTER, true, false), "Cancel swip data enter OK");
    EXPECT_EQ(Text(CMD_SET_SWIPE_ENTER, false, false), "Set swip data enter fail");
    EXPECT_EQ(Text(CMD_SET_BUZZER, true, false), "Buzzer set success");
}

TEST(AnswersTest, WhatIsNoAnswerLeavesCardTextAlone) {
    for (std::uint16_t code : {CMD_READ_CONFIG, CMD_HEARTBEAT, CMD_CARD_DATA}) {
        EXPECT_TRUE(ResumesCardText(code)) << code;
        EXPECT_EQ(Text(code, true), "(none)") << code;
    }
    for (std::uint16_t code : {7, 8, 11, 255, 0x0100, 0x0106}) {
        EXPECT_FALSE(ResumesCardText(code)) << code;
        EXPECT_EQ(Text(code, false), "(none)") << code;
    }
}

}  // namespace
}  // namespace tarvik
