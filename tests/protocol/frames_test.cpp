/*
 * Compares the host's frame builders byte for byte with written-out frames. It also checks that a
 * TrackFrame starts with all tracks off and refreshes its checksum when asked. Finally it checks
 * the text the ASCII buzzer and alarm commands produce.
 */
#include "protocol/frames.h"

#include <gtest/gtest.h>

#include "hex.h"
#include "tests/support/setting_frames.h"

namespace tarvik {
namespace {

using test::Hex;
using test::ToVector;

// A builder's result and the hex text it must match.
struct FrameCase {
    const char* name;
    DeviceFrame frame;
    const char* bytes;
};

TEST(Frames, CatalogueByteForByte) {
    // Here too the checksum is the XOR of address, command and data: buzzer on gives 01^00^02^01 =
    // 02.
    const FrameCase cases[] = {
        {"read config", ReadConfigFrame(), "AA BB 00 05 01 00 00 01 AB"},
        {"format ISO", CardFormatFrame(CardFormat::Iso), "AA BB 00 06 00 00 01 00 01 AB"},
        {"format AAMVA", CardFormatFrame(CardFormat::Aamva), "AA BB 00 06 00 00 01 01 00 AB"},
        {"format CADMV", CardFormatFrame(CardFormat::Cadmv), "AA BB 00 06 00 00 01 02 03 AB"},
        {"buzzer on", BuzzerFrame(true), "AA BB 00 06 01 00 02 01 02 AB"},
        {"buzzer off", BuzzerFrame(false), "AA BB 00 06 01 00 02 00 03 AB"},
        {"tracks all on", TracksFrame(1, 1, 1), "AA BB 00 08 01 00 03 01 01 01 03 AB"},
        {"tracks 1,3 on", TracksFrame(1, 0, 1), "AA BB 00 08 01 00 03 01 00 01 02 AB"},
        {"restore", RestoreDefaultsFrame(), "AA BB 00 05 01 00 05 04 AB"},
        {"heartbeat", HeartbeatFrame(), "AA BB 00 05 01 00 06 07 AB"},
        {"disconnect", DisconnectFrame(), "AA BB 00 06 01 00 07 00 06 AB"},
        {"swipe enter on", SwipeEnterFrame(true), "AA BB 00 06 01 00 0A 01 0A AB"},
        {"swipe enter off", SwipeEnterFrame(false), "AA BB 00 06 01 00 0A 00 0B AB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToVector(c.frame), Hex(c.bytes)) << c.name;
    }
}

TEST(Frames, TrackFrameStartsDisabledAndRecomputesItsChecksum) {
    // With all three tracks at 0, the checksum is 01^00^03 = 02.
    TrackFrame f;
    EXPECT_EQ(std::vector<std::uint8_t>(f.bytes, f.bytes + 12),
              Hex("AA BB 00 08 01 00 03 00 00 00 02 AB"));
    // SetTrack only writes the data byte; the checksum is brought up to date by the separate
    // UpdateChecksum call.
    f.SetTrack(1, 1);
    f.SetTrack(3, 1);
    f.UpdateChecksum();
    EXPECT_EQ(std::vector<std::uint8_t>(f.bytes, f.bytes + 12), ToVector(TracksFrame(1, 0, 1)));
}

// The cases show digits right-aligned and zero-padded to four places. Longer text is cut to its
// first four characters, and empty text gives an empty command.
TEST(Frames, BuzzerDigitsAreRightAligned) {
    const struct {
        AsciiCommand command;
        const char* text;
    } cases[] = {
        {BuzzTimeOffCommand(), "BZ00"},
        {BuzzTimeSetupCommand("7"), "BZ01T0007"},
        {BuzzTimeSetupCommand("12"), "BZ01T0012"},
        {AlarmCommand("250"), "AZ01T0250"},
        {BuzzTimeSetupCommand("1234"), "BZ01T1234"},
        {AlarmCommand("98765"), "AZ01T9876"},  // only the first four characters
        {AlarmCommand(""), ""},                // nothing to send
    };
    for (const auto& c : cases) {
        // Compared as text so a failure prints readable characters.
        EXPECT_EQ(std::string(c.command.begin(), c.command.end()), c.text);
    }
}

}  // namespace
}  // namespace tarvik
