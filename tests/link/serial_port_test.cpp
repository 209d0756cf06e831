// What a serial port does on every system: run over pseudo-terminal pairs natively and
// over a pair of COM ports on Windows.
#include "link/serial_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "link/platform_links.h"
#include "link/port_error.h"
#include "tests/link/hand_over.h"
#include "tests/link/port_fixture.h"
#include "tests/link/port_pair.h"

namespace tarvik {
namespace {

using test::Bytes;
using test::HandOver;
using test::PortPair;
using test::Sequence;

struct Port : test::PortFixture {
    Port() : PortFixture(MakeSerialDevice()) {}
};

#define REQUIRE_PAIR(pair)                 \
    PortPair pair;                         \
    if (!pair.SkipReason().empty()) {      \
        GTEST_SKIP() << pair.SkipReason(); \
    }                                      \
    ASSERT_TRUE(pair.Ok())

TEST(SerialPortTest, OpenPurgesWhatArrivedBefore) {
    REQUIRE_PAIR(pair);
    ASSERT_TRUE(pair.Send({0x11, 0x22, 0x33}));
    ASSERT_TRUE(pair.WaitForWaitingBytes(3)) << "the bytes never arrived";
    Port f;
    ASSERT_TRUE(f.port.Open(pair.PortName()));
    f.port.StartMonitor();
    ASSERT_TRUE(pair.Send({0x44}));
    ASSERT_TRUE(f.bytes.PumpUntil([](const Bytes& b) { return !b.empty(); }));
    EXPECT_EQ(f.bytes.Received(), Bytes{0x44});
}

TEST(SerialPortTest, PortIsExclusiveWhileOpenAndFreeAfterwards) {
    REQUIRE_PAIR(pair);
#ifdef _WIN32
    if (test::RunningUnderWine()) {
        GTEST_SKIP() << "Wine does not keep a second program off an open COM port";
    }
#endif
    Port f;
    Port other;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(f.port.Open(pair.PortName()));
        f.port.StartMonitor();
        EXPECT_FALSE(other.port.Open(pair.PortName())) << "round " << round;
        f.port.Close();
    }
    EXPECT_TRUE(other.port.Open(pair.PortName())) << "free again after Close";
}

TEST(SerialPortTest, ReceivedBytesAreHandedOverInOrderAReadAtATime) {
    REQUIRE_PAIR(pair);
    Port f;
    ASSERT_TRUE(f.port.Open(pair.PortName()));
    f.port.StartMonitor();
    const Bytes first = Sequence(40, 3);
    ASSERT_TRUE(pair.Send(first));  // waiting together: one read, one hand-over
    ASSERT_TRUE(f.bytes.PumpUntil([&](const Bytes& b) { return b.size() >= first.size(); }));
    EXPECT_EQ(f.bytes.Received(), first);
    EXPECT_LT(f.handOvers.load(), 40) << "one hand-over for each byte";

    Bytes sent = first;
    const Bytes more = Sequence(6000, 7);  // every byte value, more than one read's worth
    ASSERT_TRUE(pair.Send(more));
    sent.insert(sent.end(), more.begin(), more.end());
    ASSERT_TRUE(f.bytes.PumpUntil([&](const Bytes& b) { return b.size() >= sent.size(); }));
    EXPECT_EQ(f.bytes.Received(), sent);
}

TEST(SerialPortTest, BurstOfWritesArrivesWholeAndInOrder) {
    REQUIRE_PAIR(pair);
    Port f;
    ASSERT_TRUE(f.port.Open(pair.PortName()));
    f.port.StartMonitor();
    // Far more than a terminal buffers at once, so the monitor must wait for room.
    Bytes expected;
    for (int i = 0; i < 400; ++i) {
        const Bytes frame = Sequence(4 + i % 150, static_cast<std::uint8_t>(i));
        f.port.Write(frame.data(), frame.size());
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    ASSERT_LT(expected.size(), kMaxPendingWrite);
    EXPECT_EQ(pair.Receive(expected.size()), expected);
    EXPECT_TRUE(f.Errors().empty()) << f.FirstError();
}

TEST(SerialPortTest, WritesBeforeTheMonitorStartsAreSentWhenItDoes) {
    REQUIRE_PAIR(pair);
    Port f;
    ASSERT_TRUE(f.port.Open(pair.PortName()));
    const Bytes frame{0xAA, 0xBB, 0x00, 0x03};
    f.port.Write(frame.data(), frame.size());
    f.port.StartMonitor();
    EXPECT_EQ(pair.Receive(frame.size()), frame);
}

// Sends that would take the waiting bytes past the bound are refused whole; what was
// accepted goes out whole and in order once the monitor runs.
TEST(SerialPortTest, QueueIsBoundedAndNeverTearsAFrame) {
    REQUIRE_PAIR(pair);
    Port f;
    ASSERT_TRUE(f.port.Open(pair.PortName()));
    constexpr std::size_t kFrame = 100;
    const std::size_t fits = kMaxPendingWrite / kFrame;
    Bytes expected;
    for (std::size_t i = 0; i < fits + 5; ++i) {
        const Bytes frame(kFrame, static_cast<std::uint8_t>(i));
        f.port.Write(frame.data(), frame.size());
        if (i < fits) {
            expected.insert(expected.end(), frame.begin(), frame.end());
        }
    }
    f.port.StartMonitor();
    EXPECT_EQ(pair.Receive(expected.size(), std::chrono::seconds(20)), expected);
    EXPECT_TRUE(pair.Receive(1, std::chrono::milliseconds(300)).empty());
}

TEST(SerialPortTest, BytesWaitingWhenAWriteStartsAreKept) {
    REQUIRE_PAIR(pair);
    Port f;
    ASSERT_TRUE(f.port.Open(pair.PortName()));
    f.port.StartMonitor();
    ASSERT_TRUE(pair.Send({1}));
    ASSERT_TRUE(f.bytes.WaitForBlockedWorker());
    // While the monitor is busy handing over, card data queues up and a send is asked
    // for; the monitor serves the send first and must not throw the waiting bytes away.
    ASSERT_TRUE(pair.Send({2, 3, 4}));
    const Bytes frame{0xAA, 0xBB, 0x00, 0x05};
    f.port.Write(frame.data(), frame.size());
    ASSERT_TRUE(f.bytes.PumpUntil([](const Bytes& b) { return b.size() >= 4; }));
    EXPECT_EQ(f.bytes.Received(), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(pair.Receive(frame.size()), frame);
}

// Card data and sends crossing each other: neither loses or reorders a byte.
TEST(SerialPortTest, ReadsAndSendsInterleaveWhole) {
    REQUIRE_PAIR(pair);
    Port f;
    ASSERT_TRUE(f.port.Open(pair.PortName()));
    f.port.StartMonitor();
    Bytes in;
    Bytes out;
    for (int round = 0; round < 20; ++round) {
        const Bytes data = Sequence(8, static_cast<std::uint8_t>(round * 8));
        ASSERT_TRUE(pair.Send(data));
        const Bytes frame{0xAA, 0xBB, 0x00, static_cast<std::uint8_t>(round)};
        f.port.Write(frame.data(), frame.size());
        in.insert(in.end(), data.begin(), data.end());
        out.insert(out.end(), frame.begin(), frame.end());
    }
    EXPECT_TRUE(f.bytes.PumpUntil([&](const Bytes& b) { return b.size() >= in.size(); }))
        << "received " << f.bytes.Received().size() << " of " << in.size();
    EXPECT_EQ(f.bytes.Received(), in);
    EXPECT_EQ(pair.Receive(out.size()), out);
}

TEST(SerialPortTest, CloseCompletesWhileMonitorIsBlockedHandingOverAByte) {
    REQUIRE_PAIR(pair);
    Port f;
    ASSERT_TRUE(f.port.Open(pair.PortName()));
    f.port.StartMonitor();
    ASSERT_TRUE(pair.Send(Sequence(20)));
    ASSERT_TRUE(f.bytes.WaitForBlockedWorker());

    const int handOvers = f.handOvers.load();
    f.port.Close();  // must dispatch the pending bytes, then see the stop

    EXPECT_FALSE(f.port.MonitorRunning());
    EXPECT_FALSE(f.port.IsOpen());
    // The stop ends the drain: nothing after the read that was being handed over.
    EXPECT_EQ(f.handOvers.load(), handOvers);
    const Bytes got = f.bytes.Received();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got, Sequence(got.size()));
}

// A handler run by the dispatch during Close may itself close or reopen the port.
TEST(SerialPortTest, CloseAndOpenFromInsideTheDispatchOfACloseAreRefused) {
    REQUIRE_PAIR(pair);
    HandOver<std::uint8_t> bytes;
    SerialPort* self = nullptr;
    bool nestedOpen = true;
    SerialPort port{
        SerialOwner{[&](const std::uint8_t* b, std::size_t n) { bytes.DeliverAll(b, n); }, nullptr,
                    [&] {
                        bytes.Pump();
                        nestedOpen = self->Open(pair.PortName());
                        self->Close();
                    }},
        MakeSerialDevice()};
    self = &port;
    ASSERT_TRUE(port.Open(pair.PortName()));
    port.StartMonitor();
    ASSERT_TRUE(pair.Send(Sequence(4)));
    ASSERT_TRUE(bytes.WaitForBlockedWorker());

    port.Close();

    EXPECT_FALSE(nestedOpen);
    EXPECT_FALSE(port.MonitorRunning());
    EXPECT_FALSE(port.IsOpen());
}

TEST(SerialPortTest, ReopenWhileMonitorRunsStopsItFirst) {
    REQUIRE_PAIR(pair);
    Port f;
    ASSERT_TRUE(f.port.Open(pair.PortName()));
    f.port.StartMonitor();
    ASSERT_TRUE(pair.Send({1, 2, 3}));
    ASSERT_TRUE(f.bytes.WaitForBlockedWorker());

    ASSERT_TRUE(f.port.Open(pair.PortName()));
    EXPECT_FALSE(f.port.MonitorRunning());
    f.port.StartMonitor();
    ASSERT_TRUE(pair.Send({9}));
    ASSERT_TRUE(f.bytes.PumpUntil([](const Bytes& b) { return !b.empty() && b.back() == 9; }));
    // What the first open's read had handed over is delivered; nothing read after it.
    const Bytes fromFirst{1, 2, 3};
    Bytes got = f.bytes.Received();
    ASSERT_GE(got.size(), 2u);
    got.pop_back();
    ASSERT_LE(got.size(), fromFirst.size());
    EXPECT_EQ(
        got, Bytes(fromFirst.begin(), fromFirst.begin() + static_cast<std::ptrdiff_t>(got.size())));
}

TEST(SerialPortTest, IdleMonitorSleeps) {
    REQUIRE_PAIR(pair);
    Port f;
    ASSERT_TRUE(f.port.Open(pair.PortName()));
    f.port.StartMonitor();
    ASSERT_TRUE(pair.Send({5}));
    ASSERT_TRUE(f.bytes.PumpUntil([](const Bytes& b) { return b.size() == 1; }));
    const std::uint64_t before = f.port.MonitorWakeups();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // A port that ends its line waits on its own (Wine's pseudo-terminals do) is looked
    // at every 20 ms; a real port wakes the monitor not at all. More is a spin.
    EXPECT_LE(f.port.MonitorWakeups() - before, 40u) << "the monitor spins";
    ASSERT_TRUE(pair.Send({6}));
    EXPECT_TRUE(f.bytes.PumpUntil([](const Bytes& b) { return b.size() == 2; }))
        << "the monitor no longer hears the port";
    EXPECT_TRUE(f.Errors().empty()) << f.FirstError();
    f.port.Close();
}

// A wait or a read that fails for another reason than the port going away is reported
// once and ends the monitor; nothing asked for afterwards is kept, and the next open
// starts afresh.
TEST(SerialPortTest, FailedWaitOrReadIsReportedOnceAndEndsTheMonitor) {
    for (const test::MonitorFailure& c : test::MonitorFailures()) {
        SCOPED_TRACE(c.what + " " + std::to_string(c.code));
        REQUIRE_PAIR(pair);
        std::atomic<bool> fail{false};
        test::PortFixture f(c.device(fail));
        ASSERT_TRUE(f.port.Open(pair.PortName()));
        f.port.StartMonitor();
        ASSERT_TRUE(pair.Send({1}));
        ASSERT_TRUE(f.bytes.PumpUntil([](const Bytes& b) { return b.size() == 1; }));

        fail = true;
        ASSERT_TRUE(pair.Send({2}));
        ASSERT_TRUE(test::WaitFor([&] { return !f.port.MonitorRunning(); }))
            << "the monitor kept going";
        const auto errors = f.Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].step, PortStep::Read);
        EXPECT_EQ(errors[0].call, "ReadFile()");
        EXPECT_EQ(errors[0].error, c.error);
        EXPECT_EQ(errors[0].error, ErrnoFromSystemError(c.code));
        EXPECT_EQ(errors[0].path, pair.PortName());
        EXPECT_EQ(errors[0].portNumber, PortNumberFromPath(pair.PortName()));

        // Nothing will send them: dropped, not queued.
        const std::uint8_t frame[] = {0xAA, 0xBB, 0x00, 0x03};
        for (int i = 0; i < 1000; ++i) {
            f.port.Write(frame, sizeof frame);
        }
        EXPECT_TRUE(pair.Receive(1, std::chrono::milliseconds(100)).empty());
        EXPECT_EQ(f.bytes.Received(), Bytes{1});
        EXPECT_EQ(f.Errors().size(), 1u) << "reported once";

        f.port.Close();
        EXPECT_FALSE(f.port.IsOpen());
        fail = false;
        ASSERT_TRUE(f.port.Open(pair.PortName()));
        f.port.StartMonitor();
        f.port.Write(frame, sizeof frame);
        EXPECT_EQ(pair.Receive(sizeof frame), Bytes(frame, frame + sizeof frame));
        f.port.Close();
    }
}

TEST(SerialPortTest, CloseIsSafeOnNeverOpenedAndFailedPorts) {
    Port f;
    f.port.Close();
    EXPECT_FALSE(f.port.Open(PortPair::MissingPort()));
    f.port.Close();
    f.port.StartMonitor();  // nothing to monitor
    EXPECT_FALSE(f.port.MonitorRunning());
    const std::uint8_t b = 1;
    f.port.Write(&b, 1);  // dropped
    f.port.Close();
}

}  // namespace
}  // namespace tarvik
