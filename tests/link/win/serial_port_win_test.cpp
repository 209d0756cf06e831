/*
 * Drives the Windows SerialPort over a wired COM pair, with the test acting as the device on the
 * peer end. The tests cover the line settings, the purge on open, refusals, exclusivity, ordered
 * byte delivery, the bounded write queue, reads and sends crossing each other, and Close or Open
 * while the monitor is mid-hand-over. PortFixture wires the three SerialOwner callbacks: each
 * received byte goes into a HandOver, error texts go into a locked list, and the third callback
 * pumps the HandOver. The monitor blocks in Deliver until the test thread pumps, which is how
 * tests catch it in the middle of a hand-over.
 */
#include "link/win/serial_port_win.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>

#include "tests/link/hand_over.h"
#include "tests/link/win/com_pair.h"

namespace tarvik {
namespace {

using test::ComEnd;
using test::ComPairNames;
using test::HandOver;
using Bytes = std::vector<std::uint8_t>;

#define REQUIRE_COM_PAIR(names)                                                          \
    ComPairNames names;                                                                  \
    if (!test::ComPairFromEnvironment(names)) {                                          \
        GTEST_SKIP() << "set TARVIK_TEST_COM_PAIR to two COM ports wired to each other"; \
    }

// A port wired to a test "UI thread": bytes through a blocking hand-over, errors recorded.
struct PortFixture {
    // The monitor delivers into this and blocks there; PumpUntil and WaitForBlockedWorker on the
    // test thread release it and observe it.
    HandOver<std::uint8_t> bytes;
    std::mutex errorMutex;
    // Guarded by errorMutex; Errors returns a copy so no caller holds the lock while asserting.
    std::vector<std::string> errors;
    // Declared last, so it is built after and destroyed before the members its callbacks use.
    SerialPort port{SerialOwner{[this](std::uint8_t b) { bytes.Deliver(b); },
                                [this](const std::string& text) {
                                    std::lock_guard<std::mutex> lock(errorMutex);
                                    errors.push_back(text);
                                },
                                [this] { bytes.Pump(); }}};

    std::vector<std::string> Errors() {
        std::lock_guard<std::mutex> lock(errorMutex);
        return errors;
    }
};

// n bytes counting up from start and wrapping past 255; Sequence(600, 7) runs 7..255, 0..255,
// 0..94, so every value appears at least twice.
Bytes Sequence(std::size_t n, std::uint8_t start = 0) {
    Bytes b(n);
    std::iota(b.begin(), b.end(), start);
    return b;
}

// Same probe as elsewhere: false whenever a second handle cannot be opened, as while the port is
// held.
bool ReadLine(const std::string& name, DCB& dcb) {
    HANDLE h = CreateFileA(ComDeviceName(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    dcb = DCB{};
    dcb.DCBlength = sizeof dcb;
    const bool ok = GetCommState(h, &dcb) != FALSE;
    CloseHandle(h);
    return ok;
}

TEST(ComDeviceNameTest, NamesTheDeviceNamespace) {
    EXPECT_EQ(ComDeviceName("COM3"), "\\\\.\\COM3");
    EXPECT_EQ(ComDeviceName("com12"), "\\\\.\\com12");
    EXPECT_EQ(ComDeviceName("\\\\.\\COM12"), "\\\\.\\COM12");
}

// The port gets 9600 8N1 with RTS on while it is open, and whatever it had before when
// it is closed.
TEST(WinSerialPortTest, OpenSetsTheLineAndCloseRestoresIt) {
    REQUIRE_COM_PAIR(names);
    {
        HANDLE h = CreateFileA(ComDeviceName(names.port).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DCB before{};
        before.DCBlength = sizeof before;
        ASSERT_TRUE(GetCommState(h, &before));
        // What a pseudo-terminal keeps: it has no byte size or parity of its own.
        before.BaudRate = CBR_38400;
        before.StopBits = TWOSTOPBITS;
        before.fOutX = TRUE;
        before.fInX = TRUE;
        ASSERT_TRUE(SetCommState(h, &before));
        CloseHandle(h);
    }
    PortFixture f;
    ASSERT_TRUE(f.port.Open(names.port));
    f.port.StartMonitor();
    // A second handle only exists where the port's exclusivity is not enforced (Wine).
    DCB open{};
    if (ReadLine(names.port, open)) {
        EXPECT_EQ(open.BaudRate, static_cast<DWORD>(CBR_9600));
        EXPECT_EQ(open.ByteSize, 8);
        EXPECT_EQ(open.Parity, NOPARITY);
        EXPECT_EQ(open.StopBits, ONESTOPBIT);
        EXPECT_EQ(open.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
        EXPECT_FALSE(open.fOutxCtsFlow);
        EXPECT_FALSE(open.fOutX);
        EXPECT_FALSE(open.fInX);
    }
    f.port.Close();

    DCB after{};
    ASSERT_TRUE(ReadLine(names.port, after));
    EXPECT_EQ(after.BaudRate, static_cast<DWORD>(CBR_38400));
    EXPECT_EQ(after.StopBits, TWOSTOPBITS);
    EXPECT_TRUE(after.fOutX);
    EXPECT_TRUE(after.fInX);
    ComEnd plain(names.port);  // leaves the port raw again for the tests that follow
    // Errors()[0] is only evaluated when the expectation fails, so the list is non-empty then.
    EXPECT_TRUE(f.Errors().empty()) << f.Errors()[0];
}

// Three bytes are confirmed in the port's input queue before Open; WaitForWaitingBytes opens and
// closes the port itself. After Open only the later 0x44 may be delivered, so anything queued
// earlier must be discarded.
TEST(WinSerialPortTest, OpenPurgesWhatArrivedBefore) {
    REQUIRE_COM_PAIR(names);
    ComEnd peer(names.peer);
    ASSERT_TRUE(peer.Ok());
    ASSERT_TRUE(peer.Send({0x11, 0x22, 0x33}));
    ASSERT_TRUE(test::WaitForWaitingBytes(names.port, 3)) << "the bytes never arrived";
    PortFixture f;
    ASSERT_TRUE(f.port.Open(names.port));
    f.port.StartMonitor();
    ASSERT_TRUE(peer.Send({0x44}));
    ASSERT_TRUE(f.bytes.PumpUntil([](const Bytes& b) { return !b.empty(); }));
    EXPECT_EQ(f.bytes.Received(), Bytes{0x44});
}

// Only a communications device is opened: nothing is written to anything else.
TEST(WinSerialPortTest, OpenRefusesWhatIsNotASerialPortSilently) {
    char dir[MAX_PATH];
    char file[MAX_PATH];
    ASSERT_GT(GetTempPathA(sizeof dir, dir), 0u);
    ASSERT_NE(GetTempFileNameA(dir, "tvk", 0, file), 0u);  // creates it, empty

    // One fixture is reused for every name, with Close after each refused Open, so a failed
    // attempt must leave nothing behind for the next.
    PortFixture f;
    for (const std::string& name :
         {std::string(), std::string("COM199"), std::string("NUL"), std::string(file)}) {
        EXPECT_FALSE(f.port.Open(name)) << "'" << name << "'";
        EXPECT_FALSE(f.port.IsOpen());
        const std::uint8_t frame[] = {0xAA, 0xBB};
        f.port.Write(frame, sizeof frame);  // dropped
        f.port.Close();
    }
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExA(file, GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 0u) << "something was written to the file";
    DeleteFileA(file);
    EXPECT_TRUE(f.Errors().empty());
}

// The other fixture must fail to open while f holds the port, in each of three rounds, so Close
// fully releases it each time.
TEST(WinSerialPortTest, PortIsExclusiveWhileOpenAndFreeAfterwards) {
    REQUIRE_COM_PAIR(names);
    if (test::RunningUnderWine()) {
        GTEST_SKIP() << "Wine does not keep a second program off an open COM port";
    }
    PortFixture f;
    PortFixture other;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(f.port.Open(names.port));
        f.port.StartMonitor();
        EXPECT_FALSE(other.port.Open(names.port)) << "round " << round;
        f.port.Close();
    }
    EXPECT_TRUE(other.port.Open(names.port)) << "free again after Close";
}

TEST(WinSerialPortTest, ReceivedBytesAreHandedOverOneByOneInOrder) {
    REQUIRE_COM_PAIR(names);
    ComEnd peer(names.peer);
    ASSERT_TRUE(peer.Ok());
    PortFixture f;
    ASSERT_TRUE(f.port.Open(names.port));
    f.port.StartMonitor();
    const Bytes sent = Sequence(600, 7);  // every byte value, more than one read's worth
    ASSERT_TRUE(peer.Send(sent));
    // PumpUntil keeps releasing the monitor until the bytes received so far meet the predicate.
    ASSERT_TRUE(f.bytes.PumpUntil([&](const Bytes& b) { return b.size() >= sent.size(); }));
    EXPECT_EQ(f.bytes.Received(), sent);
}

TEST(WinSerialPortTest, BurstOfWritesArrivesWholeAndInOrder) {
    REQUIRE_COM_PAIR(names);
    ComEnd peer(names.peer);
    ASSERT_TRUE(peer.Ok());
    PortFixture f;
    ASSERT_TRUE(f.port.Open(names.port));
    f.port.StartMonitor();
    Bytes expected;
    for (int i = 0; i < 80; ++i) {
        // Frame i is 4 + i % 150 bytes starting at value i; for i under 80 that is 4..83 bytes,
        // 3480 in all.
        const Bytes frame = Sequence(4 + i % 150, static_cast<std::uint8_t>(i));
        f.port.Write(frame.data(), frame.size());
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    // Keeps the burst under the queue bound, so no frame is refused and every byte must arrive.
    ASSERT_LT(expected.size(), SerialPort::kMaxQueuedBytes);
    EXPECT_EQ(peer.Receive(expected.size()), expected);
    EXPECT_TRUE(f.Errors().empty()) << f.Errors()[0];
}

// Sends that would take the waiting bytes past the bound are refused whole; what was
// accepted goes out whole and in order once the monitor runs.
TEST(WinSerialPortTest, QueueIsBoundedAndNeverTearsAFrame) {
    REQUIRE_COM_PAIR(names);
    ComEnd peer(names.peer);
    ASSERT_TRUE(peer.Ok());
    PortFixture f;
    ASSERT_TRUE(f.port.Open(names.port));
    constexpr std::size_t kFrame = 100;
    // With a bound of 1050, fits would be 10: ten frames make 1000 bytes and the eleventh would
    // make 1100, so it and the four after it are refused whole.
    const std::size_t fits = SerialPort::kMaxQueuedBytes / kFrame;
    Bytes expected;
    for (std::size_t i = 0; i < fits + 5; ++i) {
        const Bytes frame(kFrame, static_cast<std::uint8_t>(i));
        f.port.Write(frame.data(), frame.size());
        if (i < fits) {
            expected.insert(expected.end(), frame.begin(), frame.end());
        }
    }
    f.port.StartMonitor();
    // At 9600 8N1 a byte takes 10 bits, about 960 bytes a second, hence the longer timeout for the
    // whole queue.
    EXPECT_EQ(peer.Receive(expected.size(), std::chrono::seconds(20)), expected);
    // The refused frames must never go out later.
    EXPECT_TRUE(peer.Receive(1, std::chrono::milliseconds(300)).empty());
}

TEST(WinSerialPortTest, BytesWaitingWhenAWriteStartsAreKept) {
    REQUIRE_COM_PAIR(names);
    ComEnd peer(names.peer);
    ASSERT_TRUE(peer.Ok());
    PortFixture f;
    ASSERT_TRUE(f.port.Open(names.port));
    f.port.StartMonitor();
    ASSERT_TRUE(peer.Send({1}));
    // The monitor is now blocked handing over the first byte, so the next three bytes wait in the
    // input queue while the write is asked for.
    ASSERT_TRUE(f.bytes.WaitForBlockedWorker());
    // While the monitor is busy handing over, card data queues up and a send is asked
    // for; the monitor serves the send first and must not throw the waiting bytes away.
    ASSERT_TRUE(peer.Send({2, 3, 4}));
    const Bytes frame{0xAA, 0xBB, 0x00, 0x05};
    f.port.Write(frame.data(), frame.size());
    ASSERT_TRUE(f.bytes.PumpUntil([](const Bytes& b) { return b.size() >= 4; }));
    // The three bytes that waited are delivered after the write is served, in order and right
    // after the first.
    EXPECT_EQ(f.bytes.Received(), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(peer.Receive(frame.size()), frame);
}

// Card data and sends crossing each other: neither loses or reorders a byte.
TEST(WinSerialPortTest, ReadsAndSendsInterleaveWhole) {
    REQUIRE_COM_PAIR(names);
    ComEnd peer(names.peer);
    ASSERT_TRUE(peer.Ok());
    PortFixture f;
    ASSERT_TRUE(f.port.Open(names.port));
    f.port.StartMonitor();
    Bytes in;
    Bytes out;
    // Twenty rounds of 8 bytes in and a 4-byte frame out give 160 bytes to receive and 80 to send.
    for (int round = 0; round < 20; ++round) {
        const Bytes data = Sequence(8, static_cast<std::uint8_t>(round * 8));
        ASSERT_TRUE(peer.Send(data));
        const Bytes frame{0xAA, 0xBB, 0x00, static_cast<std::uint8_t>(round)};
        f.port.Write(frame.data(), frame.size());
        in.insert(in.end(), data.begin(), data.end());
        out.insert(out.end(), frame.begin(), frame.end());
    }
    EXPECT_TRUE(f.bytes.PumpUntil([&](const Bytes& b) { return b.size() >= in.size(); }))
        << "received " << f.bytes.Received().size() << " of " << in.size();
    EXPECT_EQ(f.bytes.Received(), in);
    EXPECT_EQ(peer.Receive(out.size()), out);
}

TEST(WinSerialPortTest, CloseCompletesWhileMonitorIsBlockedHandingOverAByte) {
    REQUIRE_COM_PAIR(names);
    ComEnd peer(names.peer);
    ASSERT_TRUE(peer.Ok());
    PortFixture f;
    ASSERT_TRUE(f.port.Open(names.port));
    f.port.StartMonitor();
    ASSERT_TRUE(peer.Send(Sequence(20)));
    // The monitor is blocked on byte 0 of the 20 when Close is called.
    ASSERT_TRUE(f.bytes.WaitForBlockedWorker());

    f.port.Close();  // must dispatch the pending byte, then see the stop

    EXPECT_FALSE(f.port.MonitorRunning());
    EXPECT_FALSE(f.port.IsOpen());
    // Close lets only the byte already being handed over through; the other 19 are never
    // delivered.
    EXPECT_EQ(f.bytes.Received(), Bytes{0});
}

// A handler run by the dispatch during Close may itself close or reopen the port.
TEST(WinSerialPortTest, CloseAndOpenFromInsideTheDispatchOfACloseAreRefused) {
    REQUIRE_COM_PAIR(names);
    ComEnd peer(names.peer);
    ASSERT_TRUE(peer.Ok());
    HandOver<std::uint8_t> bytes;
    SerialPort* self = nullptr;
    // Starts true, so a false afterwards shows the callback ran and its nested Open returned
    // false.
    bool nestedOpen = true;
    // No error callback is given; the dispatch callback pumps and then tries Open and Close on the
    // same port from inside it.
    SerialPort port{SerialOwner{[&](std::uint8_t b) { bytes.Deliver(b); }, nullptr,
                                [&] {
                                    bytes.Pump();
                                    nestedOpen = self->Open(names.port);
                                    self->Close();
                                }}};
    // Set after construction; the lambda reads it by reference and only runs once the monitor is
    // delivering.
    self = &port;
    ASSERT_TRUE(port.Open(names.port));
    port.StartMonitor();
    ASSERT_TRUE(peer.Send(Sequence(4)));
    ASSERT_TRUE(bytes.WaitForBlockedWorker());

    port.Close();

    EXPECT_FALSE(nestedOpen);
    EXPECT_FALSE(port.MonitorRunning());
    EXPECT_FALSE(port.IsOpen());
}

TEST(WinSerialPortTest, ReopenWhileMonitorRunsStopsItFirst) {
    REQUIRE_COM_PAIR(names);
    ComEnd peer(names.peer);
    ASSERT_TRUE(peer.Ok());
    PortFixture f;
    ASSERT_TRUE(f.port.Open(names.port));
    f.port.StartMonitor();
    ASSERT_TRUE(peer.Send({1, 2, 3}));
    // The monitor is blocked handing over byte 1 when the port is reopened.
    ASSERT_TRUE(f.bytes.WaitForBlockedWorker());

    // Open stops the running monitor before reopening, so it has to be started again.
    ASSERT_TRUE(f.port.Open(names.port));
    EXPECT_FALSE(f.port.MonitorRunning());
    f.port.StartMonitor();
    ASSERT_TRUE(peer.Send({9}));
    ASSERT_TRUE(f.bytes.PumpUntil([](const Bytes& b) { return !b.empty() && b.back() == 9; }));
    // Only byte 1, already in the hand-over, gets through; 2 and 3 are purged by the reopen before
    // 9 arrives.
    EXPECT_EQ(f.bytes.Received(), (Bytes{1, 9}));
}

TEST(WinSerialPortTest, IdleMonitorSleeps) {
    REQUIRE_COM_PAIR(names);
    ComEnd peer(names.peer);
    ASSERT_TRUE(peer.Ok());
    PortFixture f;
    ASSERT_TRUE(f.port.Open(names.port));
    f.port.StartMonitor();
    ASSERT_TRUE(peer.Send({5}));
    ASSERT_TRUE(f.bytes.PumpUntil([](const Bytes& b) { return b.size() == 1; }));
    // The wakeup counter is compared across 200 idle milliseconds.
    const std::uint64_t before = f.port.MonitorWakeups();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // A port that ends its line waits on its own (Wine's pseudo-terminals do) is looked
    // at every 20 ms; a real port wakes the monitor not at all. More is a spin.
    EXPECT_LE(f.port.MonitorWakeups() - before, 40u) << "the monitor spins";
    // A byte sent after the idle spell must still be delivered.
    ASSERT_TRUE(peer.Send({6}));
    EXPECT_TRUE(f.bytes.PumpUntil([](const Bytes& b) { return b.size() == 2; }))
        << "the monitor no longer hears the port";
    EXPECT_TRUE(f.Errors().empty()) << f.Errors()[0];
    f.port.Close();
}

TEST(WinSerialPortTest, CloseIsSafeOnNeverOpenedAndFailedPorts) {
    PortFixture f;
    // Close on a never-opened port, and again after a failed Open.
    f.port.Close();
    EXPECT_FALSE(f.port.Open("COM199"));
    f.port.Close();
    // With no open port, StartMonitor starts nothing, as MonitorRunning confirms.
    f.port.StartMonitor();  // nothing to monitor
    EXPECT_FALSE(f.port.MonitorRunning());
    const std::uint8_t b = 1;
    f.port.Write(&b, 1);  // dropped
    f.port.Close();
}

}  // namespace
}  // namespace tarvik
