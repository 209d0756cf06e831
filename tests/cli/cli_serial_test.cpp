// tarvikctl on serial lines that are not a reader: paths that are no terminals, a port
// another program holds, a line that echoes, a port whose reads fail. Every message says
// in words what happened to which path.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "cli/connect.h"
#include "cli/environment.h"
#include "cli/run.h"
#include "cli/transport.h"
#include "link/platform_links.h"
#include "link/posix/termios_device.h"
#include "tests/link/line_settings.h"
#include "tests/link/pty_pair.h"
#include "tests/support/cli_run.h"

namespace tarvik::cli {
namespace {

using Result = test::CliResult;
using test::LineOf;
using test::SameLine;

// Plays a line that sends back whatever it is sent (a loopback plug).
class Echo {
  public:
    // m_stop is declared before m_thread, so it is already false when the thread starts and runs
    // Loop.
    explicit Echo(int master) : m_thread([this, master] { Loop(master); }) {}
    // Loop looks at m_stop at least every 10 ms, so this join waits about that long. The tests
    // declare the PtyPair before the Echo, so the master stays open until the thread has ended.
    ~Echo() {
        m_stop = true;
        m_thread.join();
    }

  private:
    // Copies whatever arrives on the master back to it, so the slave reads every byte it wrote. A
    // poll timeout or error, or a read of zero or fewer bytes, just goes round again. A write that
    // does not take all n bytes ends the thread.
    void Loop(int master) {
        while (!m_stop) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) {
                continue;
            }
            std::uint8_t buf[256];
            const ssize_t n = read(master, buf, sizeof buf);
            if (n > 0 && write(master, buf, static_cast<std::size_t>(n)) != n) {
                return;
            }
        }
    }

    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Each test gets its own temporary directory and an environment whose serial ports are built on
// TermiosDevice with m_calls. A test can therefore swap a system call before it runs the tool, as
// the failed-read test does with read.
class CliSerialTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so dir holds the created name; if it fails, m_dir
        // stays empty and TearDown removes nothing.
        char dir[] = "/tmp/tarvikctl-serial-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        m_env.makeSerial = [this](SerialOwner owner) {
            return std::make_unique<SerialPort>(std::move(owner),
                                                std::make_unique<TermiosDevice>(m_calls));
        };
        // Both waits are zeroed so that no run is slowed by pauses these tests do not look at.
        m_env.usbReportGap = std::chrono::milliseconds(0);
        m_env.requeryDelay = std::chrono::milliseconds(0);
    }
    void TearDown() override {
        if (!m_dir.empty()) {
            // The path is single-quoted for the shell; it is the name mkdtemp made from a template
            // without quotes.
            std::system(("rm -rf '" + m_dir + "'").c_str());
        }
    }

    Result Run(const std::vector<std::string>& args) { return test::RunCli(args, m_env); }

    PortCalls m_calls;
    Environment m_env;
    std::string m_dir;
};

// A line whose settings did not take (the user's own terminal, say) gets no byte.
TEST_F(CliSerialTest, NothingIsWrittenToALineWhoseSettingsDidNotTake) {
    // A link whose Open reports a failed setup through the owner and still returns true, so the
    // tool holds a port that has failed. Every byte the tool writes is added to the shared
    // counter.
    class SetUpFails : public SerialLink {
      public:
        SetUpFails(SerialOwner owner, std::atomic<int>& written)
            : m_owner(std::move(owner)), m_written(written) {}
        bool Open(const std::string& path) override {
            m_owner.onError(PortFailure{PortStep::Setup, "SetCommState()", EIO, path, 0});
            return true;
        }
        void StartMonitor() override {}
        void Write(const std::uint8_t*, std::size_t size) override {
            m_written += static_cast<int>(size);
        }
        void Close() override {}

      private:
        SerialOwner m_owner;
        std::atomic<int>& m_written;
    };
    std::atomic<int> written{0};
    // The counter lives in the test body and is captured by reference, so it outlives every link
    // the run makes.
    m_env.makeSerial = [&written](SerialOwner owner) {
        return std::make_unique<SetUpFails>(std::move(owner), written);
    };
    // /dev/tty is only a path handed to SetUpFails::Open; nothing in this test opens it.
    const Result r = Run({"--port", "/dev/tty", "show"});
    EXPECT_EQ(r.rc, kExitNoReader);
    // The message gives the step and the errno in words; the call name carried by the failure does
    // not appear.
    EXPECT_EQ(r.err, "tarvikctl: cannot set up /dev/tty: input/output error\n");
    EXPECT_EQ(written, 0);
}

TEST_F(CliSerialTest, PortsThatCannotBeUsedAreRefusedInWords) {
    // Six unusable targets: a regular file, a FIFO, a directory, /dev/null, a path that does not
    // exist, and a terminal this process already holds.
    const std::string notes = m_dir + "/notes.txt";
    const std::string content = "do not overwrite me\n";
    std::ofstream(notes, std::ios::binary) << content;
    const std::string fifo = m_dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // With a reader holding the FIFO open, anything the tool wrote into it would stay there for
    // the read at the end to find.
    const int fifoReader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fifoReader, 0);
    test::PtyPair held;
    ASSERT_TRUE(held.Ok());
    // holder keeps the slave open for the whole test, which is what makes the tool's own open of
    // it fail as in use.
    SerialPort holder{SerialOwner{}, MakeSerialDevice()};
    ASSERT_TRUE(holder.Open(held.SlavePath()));

    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {notes, notes + " is not a serial port"},
        {fifo, fifo + " is not a serial port"},
        {m_dir, m_dir + " is not a serial port"},
        {"/dev/null", "/dev/null is not a serial port"},
        {m_dir + "/ttyNone", "cannot open " + m_dir + "/ttyNone: no such device"},
        {held.SlavePath(), "cannot open " + held.SlavePath() + ": it is in use by another program"},
    };
    // Every case must fail as no reader, with one line on stderr and nothing on stdout.
    for (const Case& c : cases) {
        const Result r = Run({"--port", c.path, "show"});
        EXPECT_EQ(r.rc, kExitNoReader) << c.path;
        EXPECT_EQ(r.err, "tarvikctl: " + c.message + "\n");
        EXPECT_EQ(r.out, "");
    }
    std::ifstream in(notes, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              content);
    char buf[16];
    // A non-blocking read of an empty FIFO returns 0 or -1; a positive count means the tool wrote
    // into it.
    EXPECT_LE(read(fifoReader, buf, sizeof buf), 0) << "the query went into the FIFO";
    close(fifoReader);
    // Nothing reached the held terminal's master within 20 ms.
    EXPECT_TRUE(held.Receive(1, std::chrono::milliseconds(20)).empty());
}

// The echo of the query is a frame with the configuration's code and no data.
TEST_F(CliSerialTest, AnEchoingLineIsNotTakenForAReaderAndIsLeftAsFound) {
    test::PtyPair line;
    ASSERT_TRUE(line.Ok());
    // Canonical mode with echo at 19200 baud is unlike a reader's raw line, so any change the tool
    // left would show. before is read back after tcsetattr, so it holds what the kernel kept.
    termios cooked = LineOf(line.Slave());
    cooked.c_lflag |= ICANON | ECHO;
    cfsetspeed(&cooked, B19200);
    ASSERT_EQ(tcsetattr(line.Slave(), TCSANOW, &cooked), 0);
    const termios before = LineOf(line.Slave());
    // Started only after the settings are taken, so the echo thread is not running during the
    // setup.
    Echo echo(line.Master());

    Result r = Run({"--port", line.SlavePath(), "--timeout", "300", "show"});
    EXPECT_EQ(r.rc, kExitNoReader);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tarvikctl: " + line.SlavePath() +
                         " answered with what it was sent, not a configuration: it is not a "
                         "Tarvik reader\n");
    EXPECT_TRUE(SameLine(LineOf(line.Slave()), before));

    // Found by the search, it is passed over the same way.
    const auto ports = MakePortLister({line.SlavePath()});
    // The environment keeps only a raw pointer, so ports must stay alive until the last run.
    m_env.ports = ports.get();
    r = Run({"--timeout", "300", "show"});
    EXPECT_EQ(r.rc, kExitNoReader);
    EXPECT_EQ(r.out, "");
    // The search reports a summary and, for each port, the path followed by the same reason.
    EXPECT_NE(r.err.find("no Tarvik reader found"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(line.SlavePath() + ": answered with what it was sent"), std::string::npos)
        << r.err;
    EXPECT_TRUE(SameLine(LineOf(line.Slave()), before));
}

TEST_F(CliSerialTest, AFailedReadIsToldInWordsNotAsTheWindowsBox) {
    test::PtyPair line;
    ASSERT_TRUE(line.Ok());
    Echo echo(line.Master());  // something to read
    // Every read the port's device makes now fails with EINVAL. The Echo above makes data arrive,
    // so the port gets as far as reading.
    m_calls.read = [](int, void*, std::size_t) -> ssize_t {
        errno = EINVAL;
        return -1;
    };
    const auto start = std::chrono::steady_clock::now();
    // The timeout is 5000 ms, so ending in under 4 s shows that the read failure, not the timeout,
    // ended the wait.
    const Result r = Run({"--port", line.SlavePath(), "--timeout", "5000", "show"});
    EXPECT_EQ(r.rc, kExitNoReader);
    EXPECT_EQ(r.err, "tarvikctl: cannot read from " + line.SlavePath() + ": invalid argument\n");
    // The failed port ends the wait; the timeout is not sat out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST(CliSerialWordsTest, OpenProblems) {
    // The path need not exist: only the errno picks the words. ENOTTY gives a sentence without
    // "cannot open".
    const std::string missing = "/dev/tarvik-test-no-such-tty";
    struct Case {
        int error;
        std::string text;
    };
    const Case cases[] = {
        {ENOTTY, missing + " is not a serial port"},
        {ENOENT, "cannot open " + missing + ": no such device"},
        {EBUSY, "cannot open " + missing + ": it is in use by another program"},
        {EACCES,
         "cannot open " + missing + ": permission denied (add your user to the dialout group)"},
        {EIO, "cannot open " + missing + ": input/output error"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SerialOpenProblem(missing, c.error), c.text) << c.error;
    }
}

TEST(CliSerialWordsTest, PortFailures) {
    struct Case {
        PortStep step;
        const char* call;
        int error;
        const char* text;
    };
    // The call name in each failure never shows in the text; the step picks the verb and the errno
    // the reason.
    const Case cases[] = {
        {PortStep::Setup, "SetCommState()", EINVAL, "cannot set up /dev/ttyUSB0: invalid argument"},
        {PortStep::Read, "ReadFile()", EBADF, "cannot read from /dev/ttyUSB0: bad file descriptor"},
        {PortStep::Write, "WriteFile()", EIO, "cannot write to /dev/ttyUSB0: input/output error"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SerialFailureText(PortFailure{c.step, c.call, c.error, "/dev/ttyUSB0", 0}),
                  c.text);
    }
}

}  // namespace
}  // namespace tarvik::cli
