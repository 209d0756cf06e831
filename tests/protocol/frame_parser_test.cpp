/*
 * Tests the byte-at-a-time frame parser. Each test pushes bytes through FeedByte, then reads the
 * ResponseRecord from Record() and the parser's progress from State() and Count(). A well-formed
 * frame must leave complete at 1, with the command, the unescaped data and header 0xAABB, and the
 * parser back in PARSE_IDLE. A malformed frame must leave complete at 0, and the same parser must
 * still accept the heartbeat frame that follows. Frames with escaped fields come from the
 * simulated reader's encoder rather than from hand-written hex.
 */
#include "protocol/frame_parser.h"

#include <gtest/gtest.h>

#include <vector>

#include "hex.h"
#include "protocol/frames.h"
#include "sim/reader_wire.h"

namespace tarvik {
namespace {

using test::Hex;

// A reader frame with 0xAA escaped in the length, address, command and data fields,
// from the simulated reader's own encoder (both are held to the golden frames).
std::vector<std::uint8_t> ReaderFrame(std::uint8_t command, const std::vector<std::uint8_t>& data,
                                      std::uint8_t address = 0x01) {
    // The address goes first in the simulator's argument order, so the default of 0x01 is moved to
    // the front here.
    return sim::wire::ReaderFrame(address, command, data);
}

// Feeds one byte per call, the only input path the parser has, so a test stream is seen exactly as
// a link would deliver it.
void Feed(FrameParser& p, const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t b : bytes) {
        p.FeedByte(b);
    }
}

// One byte stream and what the parser must report for it; data holds the unescaped bytes.
struct Accepted {
    const char* name;
    std::vector<std::uint8_t> input;
    std::uint16_t command;
    std::vector<std::uint8_t> data;
};

TEST(FrameParser, AcceptsWellFormedFrames) {
    // The checksum in these frames is the XOR of address, command and data. For "ack" that is
    // 01^00^02^00 = 03. For "escaped data AA 00" it is 01^00^09^AA = A2, with the escape bytes
    // left out. A data length of 0xAA-5 makes the length field itself 0xAA.
    const Accepted cases[] = {
        {"ack", Hex("AA BB 00 06 01 00 02 00 03 AB"), 2, {0x00}},
        {"noise before and between", Hex("00 13 AB BB AA BB 00 05 01 00 06 07 AB"), 6, {}},
        {"second AA supersedes first", Hex("AA AA BB 00 05 01 00 06 07 AB"), 6, {}},
        {"escaped data AA 00", Hex("AA BB 00 06 01 00 09 AA 00 A2 AB"), 9, {0xAA}},
        {"escaped data AA AA 00", Hex("AA BB 00 06 01 00 09 AA AA 00 A2 AB"), 9, {0xAA}},
        {"escaped address", ReaderFrame(9, {1}, 0xAA), 9, {1}},
        {"escaped command", ReaderFrame(0xAA, {}), 0xAA, {}},
        {"escaped length", ReaderFrame(9, std::vector<std::uint8_t>(0xAA - 5, 0x41)), 9,
         std::vector<std::uint8_t>(0xAA - 5, 0x41)},
        {"checksum 0xAA unescaped", Hex("AA BB 00 06 01 00 09 A2 AA AB"), 9, {0xA2}},
    };
    // A fresh parser per case keeps state left by one stream from affecting the next.
    for (const auto& c : cases) {
        FrameParser p;
        Feed(p, c.input);
        const ResponseRecord& r = p.Record();
        // ASSERT returns from the whole test, so a failure here skips the remaining cases, not
        // just this one.
        ASSERT_EQ(r.complete, 1u) << c.name;
        EXPECT_EQ(r.command, c.command) << c.name;
        ASSERT_EQ(r.dataLength, c.data.size()) << c.name;
        EXPECT_EQ(std::vector<std::uint8_t>(r.data, r.data + r.dataLength), c.data) << c.name;
        EXPECT_EQ(r.header, 0xAABBu) << c.name;
        EXPECT_EQ(p.State(), PARSE_IDLE) << c.name;
    }
}

TEST(FrameParser, RejectsMalformedFramesAndStaysUsable) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> input;
    } cases[] = {
        {"bad second header byte", Hex("AA 55 00 05 01 00 06 07 AB")},
        {"bad checksum", Hex("AA BB 00 06 01 00 02 00 04 AB")},
        {"bad end marker", Hex("AA BB 00 06 01 00 02 00 03 AC")},
        {"escape error in data", Hex("AA BB 00 06 01 00 02 AA 01 03 AB")},
        {"escape error in low command byte", Hex("AA BB 00 05 01 00 AA 01 07 AB")},
        {"escape error in length", Hex("AA BB AA 05 05 01 00 06 07 AB")},
        {"length below 5", Hex("AA BB 00 04 01 00 06 07 AB")},
        {"checksum 0xAA sent escaped", Hex("AA BB 00 06 01 00 09 A2 AA 00 AB")},
        {"new frame inside unfinished one", Hex("AA BB 00 06 01 AA BB 00 05 01 00 06 07 AB")},
    };
    for (const auto& c : cases) {
        FrameParser p;
        Feed(p, c.input);
        // Each stream breaks off before or at its end, so no record may be marked complete.
        EXPECT_EQ(p.Record().complete, 0u) << c.name;
        // The parser searches for the next frame afterwards.
        Feed(p, Hex("AA BB 00 05 01 00 06 07 AB"));
        EXPECT_EQ(p.Record().complete, 1u) << c.name;
        EXPECT_EQ(p.Record().command, 6u) << c.name;
    }
}

// 0x55 where 0xBB must follow drops the candidate at once, and nothing stays collected.
TEST(FrameParser, BadSecondHeaderByteIsDropped) {
    FrameParser p;
    Feed(p, Hex("AA 55"));
    EXPECT_EQ(p.State(), PARSE_IDLE);
    EXPECT_EQ(p.Count(), 0u);
}

// Command and data are stored as they arrive, so a caller has to check complete before trusting
// them.
TEST(FrameParser, WrongEndMarkerLeavesTheRecordFilledButIncomplete) {
    FrameParser p;
    Feed(p, Hex("AA BB 00 06 01 00 02 05 06 00"));
    EXPECT_EQ(p.Record().complete, 0u);
    EXPECT_EQ(p.Record().command, 2u);
    EXPECT_EQ(p.Record().data[0], 5u);
}

// 292 data bytes give length 297 (data plus 5). This is accepted, while 293 bytes (length 298)
// must be given up without collecting past kCollectLimit.
TEST(FrameParser, LargestFrameCompletesAndLongerOneIsAbandoned) {
    std::vector<std::uint8_t> data(292);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>('0' + i % 10);
    }
    FrameParser p;
    Feed(p, ReaderFrame(9, data));
    ASSERT_EQ(p.Record().complete, 1u);
    EXPECT_EQ(p.Record().length, 297u);
    EXPECT_EQ(p.Record().dataLength, 292u);
    EXPECT_EQ(p.Record().data[291], data[291]);
    // The parser does not clear complete itself; resetting it makes the second check mean
    // something.
    p.Record().complete = 0;

    data.push_back('x');  // L = 298
    const auto frame = ReaderFrame(9, data);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        p.FeedByte(frame[i]);
        // Checked after every byte, so the buffer bound holds throughout and not just at the end.
        EXPECT_LE(p.Count(), FrameParser::kCollectLimit);
    }
    EXPECT_EQ(p.Record().complete, 0u);
    EXPECT_EQ(p.State(), PARSE_IDLE);
}

// complete must stay 0 until the last byte, and an escaped 0xAA split over calls must still come
// out as one data byte.
TEST(FrameParser, FrameSplitAcrossInputsIsOneFrame) {
    const auto frame = ReaderFrame(9, {'1', '2', 0xAA, '3'});
    FrameParser p;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        EXPECT_EQ(p.Record().complete, 0u);
        p.FeedByte(frame[i]);
    }
    EXPECT_EQ(p.Record().complete, 1u);
    EXPECT_EQ(p.Record().dataLength, 4u);
    EXPECT_EQ(p.Record().data[2], 0xAA);
}

}  // namespace
}  // namespace tarvik
