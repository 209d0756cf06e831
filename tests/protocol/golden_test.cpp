// The host's side against the golden frames: its builders give the host frames byte
// for byte, its parser reads the reader's frames.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "golden_frames.h"
#include "protocol/affix.h"
#include "protocol/frame_parser.h"
#include "protocol/frames.h"
#include "tests/support/setting_frames.h"

namespace tarvik {
namespace {

using test::GoldenFrame;

// Keyed by golden frame name. A golden host frame without an entry here stops the test instead of
// passing unchecked.
TEST(GoldenFrames, HostBuildersGiveTheGoldenBytes) {
    const std::map<std::string, std::function<DeviceFrame()>> builders = {
        {"read configuration", ReadConfigFrame},
        {"card format AAMVA", [] { return CardFormatFrame(CardFormat::Aamva); }},
        {"buzzer on", [] { return BuzzerFrame(true); }},
        {"tracks all enabled", [] { return TracksFrame(1, 1, 1); }},
        {"restore defaults", RestoreDefaultsFrame},
        {"heartbeat", HeartbeatFrame},
        {"disconnect", DisconnectFrame},
        {"swipe-data Enter off", [] { return SwipeEnterFrame(false); }},
        {"set up, prefix AA 31 37",
         [] {
             // The literal is split because "\xAA17" would be read as one hex escape taking in the
             // digits; this way the field is byte 0xAA followed by '1' '7'.
             return BuildAffixFrame({"\xAA"
                                     "17",
                                     "", "", "", "", ""},
                                    {false, false, false});
         }},
    };
    for (const GoldenFrame& g : test::GoldenHostFrames()) {
        const auto it = builders.find(g.name);
        ASSERT_NE(it, builders.end()) << "no builder for " << g.name;
        const DeviceFrame f = it->second();
        // The whole built frame, header to end marker, must equal the golden wire bytes.
        EXPECT_EQ(std::vector<std::uint8_t>(f.begin(), f.end()), g.wire) << g.name;
    }
}

// Each reader frame goes to its own parser, which must return the frame's address, command and
// unescaped data.
TEST(GoldenFrames, ParserReadsTheReadersFrames) {
    for (const GoldenFrame& g : test::GoldenReaderFrames()) {
        FrameParser p;
        for (std::uint8_t b : g.wire) {
            p.FeedByte(b);
        }
        const ResponseRecord& r = p.Record();
        ASSERT_EQ(r.complete, 1u) << g.name;
        EXPECT_EQ(r.address, g.address) << g.name;
        EXPECT_EQ(r.command, g.command) << g.name;
        EXPECT_EQ(std::vector<std::uint8_t>(r.data, r.data + r.dataLength), g.data) << g.name;
    }
}

}  // namespace
}  // namespace tarvik
