#include "protocol/receiver.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "protocol/frames.h"
#include "tests/protocol/card_text_cases.h"

namespace tarvik {
namespace {

// A reader frame of any length, unescaped.
std::vector<std::uint8_t> Frame(std::uint8_t command, std::vector<std::uint8_t> data = {}) {
    std::vector<std::uint8_t> f(data.size() + kFrameOverhead, 0);
    std::copy(data.begin(), data.end(), f.begin() + kFrameData);
    SealFrame(f.data(), data.size(), 0x01, command);
    return f;
}

std::vector<std::uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// "F<code>" for a frame, "T<text>" for card text.
std::vector<std::string> Describe(const std::vector<ReceiveEvent>& events) {
    std::vector<std::string> out;
    for (const ReceiveEvent& e : events) {
        out.push_back(e.kind == ReceiveEvent::Kind::Frame ? "F" + std::to_string(e.frame.command)
                                                          : "T" + e.text);
    }
    return out;
}

std::array<std::uint8_t, 64> Report(const std::vector<std::uint8_t>& bytes) {
    std::array<std::uint8_t, 64> r{};
    std::copy(bytes.begin(), bytes.end(), r.begin());
    return r;
}

void Feed(Receiver& rx, const std::array<std::uint8_t, 64>& report, std::vector<ReceiveEvent>& ev) {
    rx.FeedReport(report.data(), report.size(), ev);
}

TEST(ReceiverTest, SerialTextAfterAnAnswerIsOneCardAcrossAHeartbeatAnswer) {
    Receiver rx;
    std::vector<ReceiveEvent> ev;
    // Stray bytes before any answer go to the parser, which ignores them.
    const auto stream = Join({Bytes("noise"), Frame(CMD_SET_BUZZER, {0}), Bytes("%B41?;41=25?"),
                              Frame(CMD_HEARTBEAT), Bytes("second")});
    // Byte by byte, as the serial link may deliver them.
    for (std::uint8_t b : stream) {
        rx.FeedSerial(&b, 1, ev);
    }
    // The answer inside the text is taken; the text on both sides is one card, ended
    // when the reader goes quiet.
    EXPECT_EQ(Describe(ev), (std::vector<std::string>{"F2", "F6"}));
    EXPECT_TRUE(rx.HasPendingText());
    rx.FlushText(ev);
    EXPECT_EQ(Describe(ev).back(), "T%B41?;41=25?second");
    EXPECT_FALSE(rx.HasPendingText());
}

TEST(ReceiverTest, BeforeACommandStrayTextIsNotTakenAsCard) {
    Receiver rx;
    std::vector<ReceiveEvent> ev;
    const auto answer = Frame(CMD_READ_CONFIG);
    rx.FeedSerial(answer.data(), answer.size(), ev);
    rx.ExpectFrame();
    const auto rest = Join({Bytes("junk"), Frame(CMD_SET_TRACKS, {1})});
    rx.FeedSerial(rest.data(), rest.size(), ev);
    EXPECT_EQ(Describe(ev), (std::vector<std::string>{"F0", "F3"}));
    EXPECT_EQ(ev.back().frame.DataByte(0), 1);
    EXPECT_EQ(ev.back().frame.DataByte(5), 0);  // beyond the data reads as 0
}

TEST(ReceiverTest, LongSerialTextIsHandedOnInBlocksWithoutLoss) {
    Receiver rx;
    std::vector<ReceiveEvent> ev;
    const auto answer = Frame(CMD_HEARTBEAT);
    rx.FeedSerial(answer.data(), answer.size(), ev);
    const std::string text(Receiver::kMaxTextBlock + 10, 'x');
    rx.FeedSerial(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), ev);
    rx.FlushText(ev);
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[1].text.size(), Receiver::kMaxTextBlock);
    EXPECT_EQ(ev[2].text.size(), 10u);
}

TEST(ReceiverTest, UsbTextReportsJoinAndFramesSplitAcrossReportsComplete) {
    Receiver rx;
    std::vector<ReceiveEvent> ev;
    // A configuration answer of 159 bytes spans three reports; a heartbeat reply
    // follows it in the third, and the rest of that report is still parsed.
    std::vector<std::uint8_t> data(150, 0);
    data[0] = 0xAA;  // escaped on the wire
    const auto f = Frame(CMD_READ_CONFIG, data);
    std::vector<std::uint8_t> wire(f.begin(), f.begin() + kFrameData);
    wire.push_back(0xAA);
    wire.push_back(0x00);
    wire.insert(wire.end(), f.begin() + kFrameData + 1, f.end());
    const auto hb = Frame(CMD_HEARTBEAT);
    wire.insert(wire.end(), hb.begin(), hb.end());
    for (std::size_t at = 0; at < wire.size(); at += 64) {
        const auto r = Report(std::vector<std::uint8_t>(
            wire.begin() + at, wire.begin() + std::min(wire.size(), at + 64)));
        rx.FeedReport(r.data(), r.size(), ev);
    }
    ASSERT_EQ(Describe(ev), (std::vector<std::string>{"F0", "F6"}));
    EXPECT_EQ(ev[0].frame.data.size(), 150u);
    EXPECT_EQ(ev[0].frame.data[0], 0xAA);

    // Two text reports make one card, each read up to its first zero byte; the next
    // frame-mode report closes it.
    Feed(rx, Report(Bytes("%B4111")), ev);
    Feed(rx, Report(Bytes("=25?")), ev);
    Feed(rx, Report(Frame(CMD_CARD_DATA, Bytes("framed"))), ev);
    EXPECT_EQ(Describe(ev), (std::vector<std::string>{"F0", "F6", "T%B4111=25?", "F9"}));
}

// A reader that streams over USB shares reports between card text and frames: a
// framed card ends the text before it, a heartbeat answer does not, text right after an
// answer is a card, and the zero padding of a report is no text.
TEST(ReceiverTest, UsbReportsSharedByCardTextAndFrames) {
    Receiver rx;
    std::vector<ReceiveEvent> ev;
    Feed(rx, Report(Frame(CMD_HEARTBEAT)), ev);  // text mode from here
    Feed(rx,
         Report(Join({Bytes("%B41?"), Frame(CMD_CARD_DATA, Bytes("framed")), Bytes(";41=25?")})),
         ev);
    Feed(rx, Report(Join({Frame(CMD_HEARTBEAT), Bytes("+3?")})), ev);
    rx.FlushText(ev);
    EXPECT_EQ(Describe(ev), (std::vector<std::string>{"F6", "T%B41?", "F9", "F6", "T;41=25?+3?"}));
}

// Card text may hold any byte: a 0xAA in it (GB18030, UTF-8, CP1251 text) opens only
// a candidate, and a heartbeat answer anywhere in the text is taken out of one card.
TEST(ReceiverTest, CardTextWithAaComesOutWholeAroundAHeartbeatAnswer) {
    const auto answer = Frame(CMD_HEARTBEAT);
    for (const test::AaCase& c : test::AaCases()) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> expected = {"F6", "F6", "T" + c.text};
        // Over serial, split at every byte.
        for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            Receiver rx;
            std::vector<ReceiveEvent> ev;
            rx.FeedSerial(answer.data(), answer.size(), ev);
            rx.FeedSerial(c.bytes.data(), cut, ev);
            rx.FeedSerial(c.bytes.data() + cut, c.bytes.size() - cut, ev);
            rx.FlushText(ev);
            ASSERT_EQ(Describe(ev), expected) << "cut at " << cut;
        }
        // Over USB, with a report boundary at every place.
        for (std::size_t lead = 0; lead < 64; ++lead) {
            Receiver rx;
            std::vector<ReceiveEvent> ev;
            Feed(rx, Report(answer), ev);
            for (const auto& r : test::InReports(c.bytes, lead)) {
                rx.FeedReport(r.data(), r.size(), ev);
            }
            rx.FlushText(ev);
            ASSERT_EQ(Describe(ev),
                      (std::vector<std::string>{"F6", "F6", "T" + std::string(lead, 'x') + c.text}))
                << "lead " << lead;
        }
    }
}

}  // namespace
}  // namespace tarvik
