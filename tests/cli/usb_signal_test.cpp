// tarvikctl over USB with hidapi-hidraw stood in for, so that a signal lands in the
// tool's reads as Ctrl-C does, and writes fail as a reader that refuses reports makes
// them fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "cli/environment.h"
#include "cli/run.h"
#include "link/posix/hidapi_backend.h"
#include "link/reader_identity.h"
#include "sim/reader_model.h"
#include "tests/link/hand_over.h"
#include "tests/link/signals.h"
#include "tests/link/stand_in_hidapi.h"
#include "tests/support/cli_run.h"

namespace tarvik::cli {
namespace {

namespace stand_in = test::hidapi_stand_in;

const std::string kPath = "/dev/hidraw5";

using Result = test::CliResult;

class UsbSignalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        stand_in::Reset();
        stand_in::AddInterface(
            {kPath, kReaderVendorId, kReaderProductId, kReaderRelease, kReaderInterface});
        // Runs under m_modelMutex: the model is only touched with it held.
        m_model.SetSink([](const std::uint8_t* bytes, std::size_t size) {
            for (std::size_t at = 0; at < size; at += kHidPayloadSize) {
                std::uint8_t report[kHidPayloadSize] = {};
                std::copy_n(bytes + at, std::min(kHidPayloadSize, size - at), report);
                stand_in::Feed(kPath, report, sizeof report);
            }
        });
        stand_in::SetWriteHandler(
            [this](const std::string&, const std::uint8_t* data, std::size_t size) {
                std::lock_guard<std::mutex> lock(m_modelMutex);
                if (m_refuseFrom > 0 && ++m_writes >= m_refuseFrom) {
                    errno = ETIMEDOUT;
                    return -1;
                }
                ++m_taken;
                if (m_silent) {
                    return static_cast<int>(size);
                }
                m_model.ReceiveReport(data + 1, std::min(size - 1, kHidPayloadSize));
                return static_cast<int>(size);
            });
        m_env.hid = &m_backend;
        m_env.usbReportGap = std::chrono::milliseconds(0);
        m_env.requeryDelay = std::chrono::milliseconds(0);
        m_env.stop = &test::g_signalled;
    }
    void TearDown() override { stand_in::Reset(); }

    Result Run(const std::vector<std::string>& args) { return test::RunCli(args, m_env); }
    std::size_t Commands() {
        std::lock_guard<std::mutex> lock(m_modelMutex);
        return m_model.Commands().size();
    }
    // Writes from the n-th on fail as to a reader that does not take reports; 0: none.
    void RefuseWritesFrom(int n) {
        std::lock_guard<std::mutex> lock(m_modelMutex);
        m_refuseFrom = n;
        m_writes = 0;
    }

    // Reports the reader took, answered or not.
    int Taken() {
        std::lock_guard<std::mutex> lock(m_modelMutex);
        return m_taken;
    }
    void Silence() {
        std::lock_guard<std::mutex> lock(m_modelMutex);
        m_silent = true;
    }

    test::SignalCatcher m_signals;
    HidApiBackend m_backend;
    Environment m_env;
    std::mutex m_modelMutex;
    sim::ReaderModel m_model;
    int m_refuseFrom = 0;
    int m_writes = 0;
    int m_taken = 0;
    bool m_silent = false;
};

// Ctrl-C reaches `watch` as a signal that cuts its read short and sets the stop flag:
// the tool ends cleanly, not with "the reader is gone".
TEST_F(UsbSignalTest, WatchEndsOnTheInterruptWithStatusZero) {
    bool landedInARead = false;
    // The single signal may come between two reads; then the run proves nothing and
    // is made again.
    for (int attempt = 0; attempt < 20 && !landedInARead; ++attempt) {
        test::g_signalled = false;
        const int before = stand_in::InterruptedPolls();
        const std::size_t asked = Commands();
        std::atomic<bool> done{false};
        Result r;
        std::thread tool([&] {
            r = Run({"--usb", "watch"});
            done = true;
        });
        // Connected and watching: the query was answered and the tool waits for cards.
        const bool watching = test::WaitFor([&] { return Commands() > asked; });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pthread_t poller;
        if (watching && stand_in::PollingThread(poller)) {
            pthread_kill(poller, SIGUSR1);
        }
        const bool ended = test::WaitFor([&] { return done.load(); });
        test::g_signalled = true;  // ends a tool that missed both, so the join returns
        tool.join();
        ASSERT_TRUE(watching);
        ASSERT_TRUE(ended) << "the tool did not end on the signal";
        EXPECT_EQ(r.rc, kExitOk) << r.err;
        EXPECT_EQ(r.err, "");
        landedInARead = stand_in::InterruptedPolls() > before;
    }
    EXPECT_TRUE(landedInARead) << "no signal landed inside a read";
}

// Any other command the stop ends while it waits for the answer, not at the end of
// its timeout: the status of Ctrl-C and nothing more sent.
TEST_F(UsbSignalTest, AStopEndsTheWaitForASilentReader) {
    Silence();
    std::atomic<bool> done{false};
    Result r;
    std::thread tool([&] {
        r = Run({"--usb", "--timeout", "120000", "--json", "show"});
        done = true;
    });
    const bool asked = test::WaitFor([&] { return Taken() > 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    test::g_signalled = true;
    EXPECT_TRUE(test::InterruptAPoll([&] { return done.load(); }));
    const bool ended = test::WaitFor([&] { return done.load(); });
    tool.join();
    ASSERT_TRUE(asked);
    EXPECT_TRUE(ended) << "the tool waited on after the stop";
    EXPECT_EQ(r.rc, kExitInterrupted);
    EXPECT_EQ(r.err, "tarvikctl: interrupted\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Taken(), 2);  // the query, and the closing frame
}

TEST_F(UsbSignalTest, AWriteTheReaderRefusesGetsAPlainMessage) {
    const std::string expected = "tarvikctl: cannot write to the reader at " + kPath + ": " +
                                 std::generic_category().message(ETIMEDOUT) + "\n";
    const struct {
        const char* name;
        std::vector<std::string> args;
        int refuseFrom;
    } cases[] = {
        {"the configuration query", {"--usb", "show"}, 1},
        {"a setting", {"--usb", "set", "buzzer", "off"}, 2},
        {"a heartbeat while watching", {"--usb", "watch"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::g_signalled = false;
        RefuseWritesFrom(c.refuseFrom);
        const Result r = Run(c.args);
        EXPECT_EQ(r.rc, kExitNoReader);
        EXPECT_EQ(r.err, expected);
    }
}

}  // namespace
}  // namespace tarvik::cli
