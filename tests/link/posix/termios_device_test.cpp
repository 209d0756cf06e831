#include "link/posix/termios_device.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>

#include "link/port_error.h"
#include "tests/link/hand_over.h"
#include "tests/link/line_settings.h"
#include "tests/link/port_fixture.h"
#include "tests/link/pty_pair.h"

namespace tarvik {
namespace {

using test::Bytes;
using test::HandOver;
using test::LineOf;
using test::PtyPair;
using test::SameLine;
using test::Sequence;

struct Port : test::PortFixture {
    explicit Port(PortCalls calls = {})
        : PortFixture(std::make_unique<TermiosDevice>(std::move(calls))) {}
};

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A directory of its own for the files a test makes, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        char name[] = "/tmp/tarvik-port-XXXXXX";
        if (mkdtemp(name) != nullptr) {
            m_path = name;
        }
    }
    ~TempDir() {
        if (!m_path.empty()) {
            std::system(("rm -rf '" + m_path + "'").c_str());
        }
    }
    const std::string& Path() const { return m_path; }

  private:
    std::string m_path;
};

TEST(TermiosDeviceTest, OpenAppliesRaw8N1At9600) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    // Start from a cooked line so the test sees the port change it.
    termios cooked{};
    ASSERT_EQ(tcgetattr(pty.Slave(), &cooked), 0);
    cooked.c_lflag |= ICANON | ECHO;
    cfsetspeed(&cooked, B38400);
    ASSERT_EQ(tcsetattr(pty.Slave(), TCSANOW, &cooked), 0);

    Port f;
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

TEST(TermiosDeviceTest, OpenFailsSilentlyWhenPortIsMissingOrHeld) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    Port holder;
    ASSERT_TRUE(holder.port.Open(pty.SlavePath()));

    Port f;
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
TEST(TermiosDeviceTest, TerminalIsExclusiveWhileOpenAndFreeAfterwards) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    Port f;
    Port other;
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
TEST(TermiosDeviceTest, OtherProgramsCannotOpenThePortWhileItIsOpen) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "the exclusive mode does not apply to root";
    }
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    Port f;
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

TEST(TermiosDeviceTest, OpenFailsWhenAnotherProgramLockedThePort) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    const int other = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    Port f;
    EXPECT_FALSE(f.port.Open(pty.SlavePath()));
    EXPECT_TRUE(f.Errors().empty());
    close(other);
}

// A mistyped --port must not get the reader's query written into it, nor have anything
// about it changed.
TEST(TermiosDeviceTest, PathsThatAreNotTerminalsAreRefusedUntouched) {
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string file = dir.Path() + "/notes.txt";
    const std::string content = "line one\nline two\n";
    std::ofstream(file, std::ios::binary) << content;
    const std::string fifo = dir.Path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Keeps the FIFO open for reading, so anything written into it would show.
    const int fifoReader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fifoReader, 0);

    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"regular file", file},
        {"FIFO", fifo},
        {"directory", dir.Path()},
        {"/dev/null", "/dev/null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Port f;
        EXPECT_FALSE(f.port.Open(c.path));
        EXPECT_EQ(f.port.OpenError(), ENOTTY);
        EXPECT_FALSE(f.port.IsOpen());
        EXPECT_EQ(TerminalPathProblem(c.path), ENOTTY);
        f.port.StartMonitor();
        const std::uint8_t query[] = {0xAA, 0xBB, 0x00, 0x05};
        f.port.Write(query, sizeof query);  // dropped: nothing is open
        f.port.Close();
        EXPECT_TRUE(f.Errors().empty()) << "a refused path shows no box";
    }
    EXPECT_EQ(ReadWhole(file), content);
    char buf[16];
    EXPECT_LE(read(fifoReader, buf, sizeof buf), 0) << "something was written into the FIFO";
    close(fifoReader);

    // A terminal passes the check; a missing path is told apart.
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    EXPECT_EQ(TerminalPathProblem(pty.SlavePath()), 0);
    EXPECT_EQ(TerminalPathProblem(dir.Path() + "/ttyNone"), ENOENT);
    Port f;
    EXPECT_FALSE(f.port.Open(dir.Path() + "/ttyNone"));
    EXPECT_EQ(f.port.OpenError(), ENOENT);
    EXPECT_TRUE(f.port.Open(pty.SlavePath()));
    EXPECT_EQ(f.port.OpenError(), 0);
}

// A console, a modem or the user's own terminal probed by mistake keeps its settings.
TEST(TermiosDeviceTest, LineSettingsAreAsFoundAfterAProbe) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    termios cooked = LineOf(pty.Slave());
    cooked.c_lflag |= ICANON | ECHO | ISIG;
    cooked.c_iflag |= ICRNL | IXON;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_cc[VMIN] = 3;
    cfsetspeed(&cooked, B38400);
    ASSERT_EQ(tcsetattr(pty.Slave(), TCSANOW, &cooked), 0);
    const termios before = LineOf(pty.Slave());

    Port f;
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(f.port.Open(pty.SlavePath()));
        EXPECT_FALSE(SameLine(LineOf(pty.Slave()), before)) << "the probe runs in raw 9600";
        f.port.StartMonitor();
        const Bytes query{0xAA, 0xBB, 0x00, 0x05, 0x01, 0x00, 0x00, 0x01, 0xAB};
        f.port.Write(query.data(), query.size());
        EXPECT_EQ(pty.Receive(query.size()), query);
        ASSERT_TRUE(pty.Send({0x42}));
        ASSERT_TRUE(
            f.bytes.PumpUntil([&](const Bytes& b) { return b.size() > Bytes::size_type(round); }));
        f.port.Close();
        EXPECT_TRUE(SameLine(LineOf(pty.Slave()), before)) << "round " << round;
    }
    // Opening another port closes this one first: it is put back then as well.
    PtyPair other;
    ASSERT_TRUE(other.Ok());
    ASSERT_TRUE(f.port.Open(pty.SlavePath()));
    ASSERT_TRUE(f.port.Open(other.SlavePath()));
    EXPECT_TRUE(SameLine(LineOf(pty.Slave()), before));
    EXPECT_TRUE(f.Errors().empty());
}

// Open waits for a running monitor the way Close does; a handler its dispatch runs must
// not open or close the port under it.
TEST(TermiosDeviceTest, CloseAndOpenFromInsideTheDispatchOfAnOpenAreRefused) {
    PtyPair first;
    PtyPair second;
    ASSERT_TRUE(first.Ok() && second.Ok());
    HandOver<std::uint8_t> bytes;
    SerialPort* self = nullptr;
    int nestedOpens = 0;
    int nestedSucceeded = 0;
    SerialPort port{
        SerialOwner{[&](const std::uint8_t* b, std::size_t n) { bytes.DeliverAll(b, n); }, nullptr,
                    [&] {
                        bytes.Pump();
                        ++nestedOpens;
                        nestedSucceeded += self->Open(first.SlavePath()) ? 1 : 0;
                        self->Close();
                    }},
        std::make_unique<TermiosDevice>()};
    self = &port;
    ASSERT_TRUE(port.Open(first.SlavePath()));
    port.StartMonitor();
    ASSERT_TRUE(first.Send({1, 2}));
    ASSERT_TRUE(bytes.WaitForBlockedWorker());

    ASSERT_TRUE(port.Open(second.SlavePath()));

    EXPECT_GT(nestedOpens, 0);
    EXPECT_EQ(nestedSucceeded, 0);
    EXPECT_TRUE(port.IsOpen());
    port.StartMonitor();
    EXPECT_TRUE(port.MonitorRunning());
    const std::uint8_t frame[] = {0xAA, 0xBB};
    port.Write(frame, sizeof frame);
    EXPECT_EQ(second.Receive(2), Bytes(frame, frame + 2)) << "the port opened is the second";
    port.Close();
}

TEST(TermiosDeviceTest, OtherEndVanishingEndsReadsWithoutSpinning) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    Port f;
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
    // The port vanishing is no failure of the port's calls: the heartbeat notices it.
    for (const PortFailure& e : f.Errors()) {
        EXPECT_NE(e.step, PortStep::Read) << e.call;
    }
}

// A port that takes nothing (the far side never reads) does not make the requests pile up.
TEST(TermiosDeviceTest, WritesToAPortThatTakesNothingAreBounded) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    Port f;
    ASSERT_TRUE(f.port.Open(pty.SlavePath()));
    f.port.StartMonitor();
    const Bytes frame = Sequence(100);
    const std::size_t frames = 8 * kMaxPendingWrite / frame.size();
    for (std::size_t i = 0; i < frames; ++i) {
        f.port.Write(frame.data(), frame.size());
    }
    // Everything that did go out is whole frames, in order.
    Bytes got;
    for (Bytes part = pty.Receive(1, std::chrono::milliseconds(500)); !part.empty();
         part = pty.Receive(1, std::chrono::milliseconds(200))) {
        got.insert(got.end(), part.begin(), part.end());
    }
    EXPECT_LT(got.size(), frames * frame.size());
    EXPECT_EQ(got.size() % frame.size(), 0u);
    for (std::size_t at = 0; at + frame.size() <= got.size(); at += frame.size()) {
        ASSERT_TRUE(
            std::equal(frame.begin(), frame.end(), got.begin() + static_cast<std::ptrdiff_t>(at)))
            << "at " << at;
    }
    // Once the port takes bytes again, new requests go out.
    const Bytes last{0xAA, 0xBB, 0x00, 0x03, 0x01, 0x00, 0x06, 0x04, 0xAB};
    f.port.Write(last.data(), last.size());
    EXPECT_EQ(pty.Receive(last.size()), last);
    EXPECT_TRUE(f.Errors().empty());
}

}  // namespace
}  // namespace tarvik
