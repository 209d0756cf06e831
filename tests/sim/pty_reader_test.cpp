/*
 * Tests drive a PtyReader from the slave side of a pseudo-terminal the way a host would. Each test
 * opens the slave path, writes protocol frames, and reads back answers or swipe text. The reader's
 * ReaderModel is reached only through WithModel, which runs a callback on it and returns what the
 * callback returns. That lets swipes and settings come from the test thread or from another thread
 * while the host side reads. The cases cover reopening the terminal, split and chunked output,
 * interleaved swipes, hangup on Stop, and pacing at a set baud rate.
 */
#include "sim/pty_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "protocol/frames.h"
#include "pty_host.h"
#include "tests/support/deadline.h"

namespace tarvik::sim {
namespace {

using test::Bytes;
using test::Frames;

TEST(PtyReader, ServesTheHostAcrossCloseAndReopen) {
    auto reader = PtyReader::Create();
    ASSERT_TRUE(reader);
    // rfind at position 0 returns 0 only when the path starts with "/dev/pts/", and npos
    // otherwise.
    ASSERT_EQ(reader->SlavePath().rfind("/dev/pts/", 0), 0u) << reader->SlavePath();

    int fd = test::OpenHost(reader->SlavePath());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(test::WriteAll(fd, Bytes(ReadConfigFrame())));
    Frames first;
    ASSERT_TRUE(test::ReadFrames(fd, first, 1));
    EXPECT_EQ(first.records[0].command, CMD_READ_CONFIG);
    EXPECT_EQ(first.records[0].length, 155);
    close(fd);  // the host probes, closes and comes back

    fd = test::OpenHost(reader->SlavePath());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(test::WriteAll(fd, Bytes(HeartbeatFrame())));
    Frames second;
    ASSERT_TRUE(test::ReadFrames(fd, second, 1));
    EXPECT_EQ(second.records[0].command, CMD_HEARTBEAT);

    // A swipe with false goes out as raw card text, not as a frame, so the host reads back exactly
    // the string.
    reader->WithModel([](ReaderModel& m) { m.Swipe("%B4000?;4000=1?", false); });
    std::vector<std::uint8_t> got;
    const auto card = Bytes(std::string("%B4000?;4000=1?"));
    EXPECT_TRUE(test::ReadUntil(fd, got, [&] { return got.size() >= card.size(); }));
    EXPECT_EQ(got, card);
    close(fd);

    // Commands still holds both host frames, read-config and heartbeat, from the two openings, so
    // the reopen did not reset the model's record.
    const auto sent = reader->WithModel([](ReaderModel& m) { return m.Commands().size(); });
    EXPECT_EQ(sent, 2u);
}

TEST(PtyReader, SlowByteWiseOutputArrivesWhole) {
    auto reader = PtyReader::Create();
    ASSERT_TRUE(reader);
    reader->WithModel([](ReaderModel& m) {
        // A split of 1 cuts output into one-byte writes, each 1 ms apart, with garbage bytes ahead
        // of the answer; ReadFrames must still rebuild the frame.
        m.SetSplit(1);
        m.SetSendDelayMs(1);
        m.SetGarbage(true);
    });
    const int fd = test::OpenHost(reader->SlavePath());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(test::WriteAll(fd, Bytes(ReadConfigFrame())));
    Frames frames;
    ASSERT_TRUE(test::ReadFrames(fd, frames, 1));
    // The data length is 150 while the length field is 155, because the length also counts the
    // address, the two command bytes, the checksum and the end marker.
    EXPECT_EQ(frames.records[0].dataLength, 150);
    close(fd);
}

TEST(PtyReader, SwipesFromAnotherThreadInterleaveWithAnswers) {
    auto reader = PtyReader::Create();
    ASSERT_TRUE(reader);
    const int fd = test::OpenHost(reader->SlavePath());
    ASSERT_GE(fd, 0);
    constexpr int kEach = 40;
    tarvik::test::WatchedThread swiper([&] {
        for (int i = 0; i < kEach; ++i) {
            reader->WithModel([](ReaderModel& m) { m.Swipe(";1?", true); });
        }
    });
    for (int i = 0; i < kEach; ++i) {
        ASSERT_TRUE(test::WriteAll(fd, Bytes(HeartbeatFrame())));
    }
    swiper.Join();
    Frames frames;
    // Every heartbeat gets an answer and every framed swipe is one more frame, so 40 + 40 = 80
    // records, of which exactly 40 carry CMD_CARD_DATA.
    ASSERT_TRUE(test::ReadFrames(fd, frames, 2 * kEach));
    int cards = 0;
    for (const auto& r : frames.records) {
        cards += r.command == CMD_CARD_DATA;
    }
    EXPECT_EQ(cards, kEach);
    close(fd);
}

TEST(PtyReader, StopHangsUpTheTerminal) {
    auto reader = PtyReader::Create();
    ASSERT_TRUE(reader);
    const int fd = test::OpenHost(reader->SlavePath());
    ASSERT_GE(fd, 0);
    reader->Stop();
    // Stop is called a second time on purpose; the second call must not disturb the hangup the
    // first one caused.
    reader->Stop();
    pollfd p = {fd, POLLIN, 0};
    // Once the master side is gone, poll on the slave reports POLLHUP within the 10 s limit.
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    EXPECT_TRUE(p.revents & POLLHUP);
    close(fd);
    // The model stays usable after the front has stopped.
    reader->WithModel([](ReaderModel& m) { m.Swipe("x", false); });
}

// Cut into writes of random size with short pauses, the reader's messages still
// reach the host whole and in order.
TEST(PtyReader, RandomChunksKeepEveryMessageWhole) {
    auto reader = PtyReader::Create();
    ASSERT_TRUE(reader);
    PtyReader::LineShape shape;
    // A fixed chunk seed makes the random write sizes and pauses the same on every run.
    shape.chunkSeed = 12345;
    reader->SetLineShape(shape);
    const int fd = test::OpenHost(reader->SlavePath());
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(test::WriteAll(fd, Bytes(ReadConfigFrame())));
        ASSERT_TRUE(test::WriteAll(fd, Bytes(HeartbeatFrame())));
    }
    Frames frames;
    ASSERT_TRUE(test::ReadFrames(fd, frames, 10));
    for (std::size_t i = 0; i < frames.records.size(); ++i) {
        // Answers come in the order the frames were sent: read-config at even indexes, heartbeat
        // at odd ones.
        EXPECT_EQ(frames.records[i].command, i % 2 == 0 ? CMD_READ_CONFIG : CMD_HEARTBEAT) << i;
    }
    close(fd);
}

// At a line speed the bytes come no faster than the line carries them: 10 bits a
// byte, so 96 bytes a second at 960 baud. (A lower bound only: a busy machine can
// only make it slower.)
TEST(PtyReader, PacesItsBytesAtTheLineSpeed) {
    auto reader = PtyReader::Create();
    ASSERT_TRUE(reader);
    PtyReader::LineShape shape;
    // At 960 baud and 10 bits a byte the line carries 96 bytes a second.
    shape.baud = 960;
    reader->SetLineShape(shape);
    const int fd = test::OpenHost(reader->SlavePath());
    ASSERT_GE(fd, 0);
    const std::string card(64, '4');
    // The clock starts before the swipe so the measured time covers all 64 bytes of output.
    const auto start = std::chrono::steady_clock::now();
    reader->WithModel([&](ReaderModel& m) { m.Swipe(card, false); });
    std::vector<std::uint8_t> got;
    ASSERT_TRUE(test::ReadUntil(fd, got, [&] { return got.size() >= card.size(); }));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(std::string(got.begin(), got.end()), card);
    // A UART's 16-byte burst at most may go at once; the other 48 take half a second.
    EXPECT_GE(took, std::chrono::milliseconds(450));
    close(fd);
}

}  // namespace
}  // namespace tarvik::sim
