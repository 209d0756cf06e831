#include "link/serial_port.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <numeric>

#include "tests/link/hand_over.h"
#include "tests/link/pty_pair.h"

namespace tarvik {
namespace {

using test::HandOver;
using test::PtyPair;
using Bytes = std::vector<std::uint8_t>;

// A port wired to a test "UI thread": bytes through a blocking hand-over, errors recorded.
struct PortFixture {
    HandOver<std::uint8_t> bytes;
    std::mutex errorMutex;
    std::vector<std::string> errors;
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

Bytes Sequence(std::size_t n, std::uint8_t start = 0) {
    Bytes b(n);
    std::iota(b.begin(), b.end(), start);
    return b;
}

TEST(SerialPortTest, OpenAppliesRaw8N1At9600) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    // Start from a cooked line so the test sees the port change it.
    termios cooked{};
    ASSERT_EQ(tcgetattr(pty.Slave(), &cooked), 0);
    cooked.c_lflag |= ICANON | ECHO;
    cfsetspeed(&cooked, B38400);
    ASSERT_EQ(tcsetattr(pty.Slave(), TCSANOW, &cooked), 0);

    PortFixture f;
    ASSERT_TRUE(f.port.Open(pty.SlavePath()));

    termios tio{};
    ASSERT_EQ(tcgetattr(pty.Slave(), &tio), 0);
    EXPECT_EQ(cfgetispeed(&tio), B9600);
    EXPECT_EQ(cfgetospeed(&tio), B9600);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(tio.c_cflag & CREAD, 0u);
    EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    // A pseudo-terminal has no RTS line; that is not an error.
    EXPECT_TRUE(f.Errors().empty());
}

TEST(SerialPortTest, OpenPurgesWhatArrivedBefore) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    ASSERT_TRUE(pty.Send({0x11, 0x22, 0x33}));
    PortFixture f;
    ASSERT_TRUE(f.port.Open(pty.SlavePath()));
    f.port.StartMonitor();
    ASSERT_TRUE(pty.Send({0x44}));
    ASSERT_TRUE(f.bytes.PumpUntil([](const Bytes& b) { return !b.empty(); }));
    EXPECT_EQ(f.bytes.Received(), Bytes{0x44});
}

TEST(SerialPortTest, OpenFailsSilentlyWhenPortIsMissingOrHeld) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    PortFixture holder;
    ASSERT_TRUE(holder.port.Open(pty.SlavePath()));

    PortFixture f;
    EXPECT_FALSE(f.port.Open(pty.SlavePath())) << "held by another port";
    EXPECT_FALSE(f.port.Open("")) << "empty list slot";
    EXPECT_FALSE(f.port.Open("/dev/tarvik-no-such-port"));
    holder.port.Close();
    EXPECT_TRUE(f.port.Open(pty.SlavePath())) << "free again after Close";
    EXPECT_TRUE(f.Errors().empty());
    EXPECT_TRUE(holder.Errors().empty());
}

int OpenDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) {
            ++n;
        }
        closedir(d);
    }
    return n;
}

bool Exclusive(int fd) {
    int on = -1;
    return ioctl(fd, TIOCGEXCL, &on) == 0 && on != 0;
}

// The pair keeps its own slave open, as the simulated reader does: the terminal lives
// on between the port's opens, and so would an exclusive mode left behind, which keeps
// everyone but root out.
TEST(SerialPortTest, PortIsExclusiveWhileOpenAndFreeAfterwards) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    PortFixture f;
    PortFixture other;
    const int before = OpenDescriptors();
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(f.port.Open(pty.SlavePath()));
        f.port.StartMonitor();
        EXPECT_TRUE(Exclusive(pty.Slave()));
        EXPECT_FALSE(other.port.Open(pty.SlavePath()));
        EXPECT_TRUE(Exclusive(pty.Slave())) << "a refused open leaves the holder's mode alone";
        f.port.Close();
        EXPECT_FALSE(Exclusive(pty.Slave())) << "round " << round;
    }
    EXPECT_FALSE(f.port.Open("/dev/tarvik-no-such-port"));
    EXPECT_EQ(OpenDescriptors(), before) << "a descriptor was left open";
}

// What an operator's other programs see: with the port open here, a plain open of
// the terminal is refused, lock or no lock. Root passes the exclusive mode, so this
// runs in the test command's unprivileged stage.
TEST(SerialPortTest, OtherProgramsCannotOpenThePortWhileItIsOpen) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "the exclusive mode does not apply to root";
    }
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    PortFixture f;
    ASSERT_TRUE(f.port.Open(pty.SlavePath()));
    const int other = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_LT(other, 0);
    EXPECT_EQ(errno, EBUSY);
    if (other >= 0) {
        close(other);
    }
    f.port.Close();
    const int after = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(after, 0) << "the port stays closed to others after Close";
    if (after >= 0) {
        close(after);
    }
}

TEST(SerialPortTest, OpenFailsWhenAnotherProgramLockedThePort) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    const int other = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    PortFixture f;
    EXPECT_FALSE(f.port.Open(pty.SlavePath()));
    EXPECT_TRUE(f.Errors().empty());
    close(other);
}

TEST(SerialPortTest, FailedConfigurationIsReportedAndPortStillOpens) {
    // Not a terminal: reading the line settings fails.
    PortFixture f;
    EXPECT_TRUE(f.port.Open("/dev/null"));
    const auto errors = f.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("WARNING:  GetCommState() Failed with the following error: \n", 0),
              0u);
    EXPECT_NE(errors[0].find("\nPort: 0\n"), std::string::npos);
    f.port.Close();
}

TEST(SerialPortTest, ReceivedBytesAreHandedOverOneByOneInOrder) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    PortFixture f;
    ASSERT_TRUE(f.port.Open(pty.SlavePath()));
    f.port.StartMonitor();
    const Bytes sent = Sequence(600, 7);  // every byte value, more than one read's worth
    ASSERT_TRUE(pty.Send(sent));
    ASSERT_TRUE(f.bytes.PumpUntil([&](const Bytes& b) { return b.size() >= sent.size(); }));
    EXPECT_EQ(f.bytes.Received(), sent);
}

TEST(SerialPortTest, BurstOfWritesArrivesWholeAndInOrder) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    PortFixture f;
    ASSERT_TRUE(f.port.Open(pty.SlavePath()));
    f.port.StartMonitor();
    // Far more than the terminal buffers at once, so the monitor must wait for room.
    Bytes expected;
    for (int i = 0; i < 400; ++i) {
        const Bytes frame = Sequence(4 + i % 150, static_cast<std::uint8_t>(i));
        f.port.Write(frame.data(), frame.size());
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    const Bytes got = pty.Receive(expected.size());
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(f.Errors().empty());
}

TEST(SerialPortTest, WritesBeforeTheMonitorStartsAreSentWhenItDoes) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    PortFixture f;
    ASSERT_TRUE(f.port.Open(pty.SlavePath()));
    const Bytes frame{0xAA, 0xBB, 0x00, 0x03};
    f.port.Write(frame.data(), frame.size());
    f.port.StartMonitor();
    EXPECT_EQ(pty.Receive(frame.size()), frame);
}

TEST(SerialPortTest, BytesWaitingWhenAWriteStartsAreKept) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    PortFixture f;
    ASSERT_TRUE(f.port.Open(pty.SlavePath()));
    f.port.StartMonitor();
    ASSERT_TRUE(pty.Send({1}));
    ASSERT_TRUE(f.bytes.WaitForBlockedWorker());
    // While the monitor is busy handing over, card data queues up and a send is asked
    // for; the monitor serves the send first and must not throw the waiting bytes away.
    ASSERT_TRUE(pty.Send({2, 3, 4}));
    const Bytes frame{0xAA, 0xBB, 0x00, 0x05};
    f.port.Write(frame.data(), frame.size());
    ASSERT_TRUE(f.bytes.PumpUntil([](const Bytes& b) { return b.size() >= 4; }));
    EXPECT_EQ(f.bytes.Received(), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(pty.Receive(frame.size()), frame);
}

TEST(SerialPortTest, CloseCompletesWhileMonitorIsBlockedHandingOverAByte) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    PortFixture f;
    ASSERT_TRUE(f.port.Open(pty.SlavePath()));
    f.port.StartMonitor();
    ASSERT_TRUE(pty.Send(Sequence(20)));
    ASSERT_TRUE(f.bytes.WaitForBlockedWorker());

    f.port.Close();  // must dispatch the pending byte, then see the stop

    EXPECT_FALSE(f.port.MonitorRunning());
    EXPECT_FALSE(f.port.IsOpen());
    // The stop ends the drain: nothing after the byte that was being handed over.
    EXPECT_EQ(f.bytes.Received(), Bytes{0});
}

// A handler run by the dispatch during Close may itself close or reopen the port.
TEST(SerialPortTest, CloseAndOpenFromInsideTheDispatchOfACloseAreRefused) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    HandOver<std::uint8_t> bytes;
    SerialPort* self = nullptr;
    bool nestedOpen = true;
    SerialPort port{SerialOwner{[&](std::uint8_t b) { bytes.Deliver(b); }, nullptr,
                                [&] {
                                    bytes.Pump();
                                    nestedOpen = self->Open(pty.SlavePath());
                                    self->Close();
                                }}};
    self = &port;
    ASSERT_TRUE(port.Open(pty.SlavePath()));
    port.StartMonitor();
    ASSERT_TRUE(pty.Send(Sequence(4)));
    ASSERT_TRUE(bytes.WaitForBlockedWorker());

    port.Close();

    EXPECT_FALSE(nestedOpen);
    EXPECT_FALSE(port.MonitorRunning());
    EXPECT_FALSE(port.IsOpen());
}

TEST(SerialPortTest, CloseIsSafeOnNeverOpenedAndFailedPorts) {
    PortFixture f;
    f.port.Close();
    EXPECT_FALSE(f.port.Open("/dev/tarvik-no-such-port"));
    f.port.Close();
    f.port.StartMonitor();  // nothing to monitor
    EXPECT_FALSE(f.port.MonitorRunning());
    const std::uint8_t b = 1;
    f.port.Write(&b, 1);  // dropped
    f.port.Close();
}

TEST(SerialPortTest, ReopenWhileMonitorRunsStopsItFirst) {
    PtyPair first;
    PtyPair second;
    ASSERT_TRUE(first.Ok() && second.Ok());
    PortFixture f;
    ASSERT_TRUE(f.port.Open(first.SlavePath()));
    f.port.StartMonitor();
    ASSERT_TRUE(first.Send({1, 2, 3}));
    ASSERT_TRUE(f.bytes.WaitForBlockedWorker());

    ASSERT_TRUE(f.port.Open(second.SlavePath()));
    EXPECT_FALSE(f.port.MonitorRunning());
    f.port.StartMonitor();
    ASSERT_TRUE(second.Send({9}));
    ASSERT_TRUE(f.bytes.PumpUntil([](const Bytes& b) { return !b.empty() && b.back() == 9; }));
    EXPECT_EQ(f.bytes.Received(), (Bytes{1, 9}));
}

TEST(SerialPortTest, OtherEndVanishingEndsReadsWithoutSpinning) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    PortFixture f;
    ASSERT_TRUE(f.port.Open(pty.SlavePath()));
    f.port.StartMonitor();
    ASSERT_TRUE(pty.Send({5}));
    ASSERT_TRUE(f.bytes.PumpUntil([](const Bytes& b) { return b.size() == 1; }));

    const std::uint64_t before = f.port.MonitorWakeups();
    pty.CloseMaster();
    ASSERT_TRUE(test::WaitFor([&] { return f.port.MonitorWakeups() > before; }));
    // A monitor still polling the hung-up port would wake thousands of times here.
    const std::uint64_t seen = f.port.MonitorWakeups();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LE(f.port.MonitorWakeups() - seen, 2u);
    EXPECT_TRUE(f.port.MonitorRunning());

    const std::uint8_t frame[] = {0xAA, 0xBB};
    f.port.Write(frame, sizeof frame);
    EXPECT_TRUE(test::WaitFor([&] { return f.port.MonitorWakeups() > seen; }));
    f.port.Close();
    EXPECT_FALSE(f.port.MonitorRunning());
    EXPECT_LE(f.Errors().size(), 1u);
}

}  // namespace
}  // namespace tarvik
