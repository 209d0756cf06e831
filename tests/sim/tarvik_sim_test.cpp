// The tarvik-sim program, driven as another program would: stdin, stdout, its terminal.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "protocol/frames.h"
#include "pty_host.h"
#include "tests/support/deadline.h"
#include "tests/support/setting_frames.h"

namespace tarvik::sim {
namespace {

using tarvik::test::ChildProcess;
using test::Bytes;

ChildProcess Spawn(const std::vector<std::string>& args) {
    return ChildProcess(TARVIK_SIM_BINARY, args);
}

void Say(ChildProcess& c, const std::string& line) {
    ASSERT_TRUE(c.Write(line + "\n"));
}

// The terminal's path, the first line the simulator prints.
std::string TerminalPath(ChildProcess& c) {
    std::string path;
    if (!c.ReadLine(path)) {
        std::string why;
        c.ReadErrLine(why, std::chrono::seconds(1));
        ADD_FAILURE() << "no terminal path; stderr: " << why;
    }
    return path;
}

enum class Stop { Quit, EndOfInput, Terminate, Interrupt };

TEST(TarvikSim, AnswersOverItsTerminalAndExitsCleanly) {
    const std::string link = ::testing::TempDir() + "tarvik-sim-link-" + std::to_string(getpid());
    unlink(link.c_str());  // left by an earlier run that was killed
    for (Stop stop : {Stop::Quit, Stop::EndOfInput, Stop::Terminate, Stop::Interrupt}) {
        SCOPED_TRACE(static_cast<int>(stop));
        const bool withLink = stop == Stop::Terminate;
        ChildProcess c = Spawn(withLink ? std::vector<std::string>{"--link-path", link}
                                        : std::vector<std::string>{});
        ASSERT_TRUE(c.Started());
        const std::string path = TerminalPath(c);
        ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
        const int fd = test::OpenHost(withLink ? link : path);
        ASSERT_GE(fd, 0);

        ASSERT_TRUE(test::WriteAll(fd, Bytes(ReadConfigFrame())));
        test::Frames frames;
        ASSERT_TRUE(test::ReadFrames(fd, frames, 1));
        EXPECT_EQ(frames.records[0].command, CMD_READ_CONFIG);
        EXPECT_EQ(frames.records[0].length, 155);

        if (stop == Stop::Quit) {
            Say(c, "bogus words");
            std::string complaint;
            EXPECT_TRUE(c.ReadErrLine(complaint));
            EXPECT_NE(complaint.find("unknown command"), std::string::npos) << complaint;
            Say(c, "nak on");
            Say(c, "swipe-framed ;42?");
            ASSERT_TRUE(test::ReadFrames(fd, frames, 2));
            EXPECT_EQ(frames.records[1].command, CMD_CARD_DATA);
            // Commands are taken in order: the nak is on once the card has come.
            ASSERT_TRUE(test::WriteAll(fd, Bytes(BuzzerFrame(false))));
            ASSERT_TRUE(test::ReadFrames(fd, frames, 3));
            EXPECT_EQ(frames.records[2].command, CMD_SET_BUZZER);
            EXPECT_EQ(frames.records[2].data[0], 1);
            Say(c, "config");
            std::string first;
            std::string line;
            ASSERT_TRUE(c.ReadLine(first));
            EXPECT_EQ(first, "card format: ISO");
            while (line.rfind("alarm:", 0) != 0) {
                ASSERT_TRUE(c.ReadLine(line)) << "configuration cut short";
            }
            Say(c, "quit");
        } else if (stop == Stop::EndOfInput) {
            c.CloseStdin();
        } else {
            if (withLink) {
                struct stat st {};
                EXPECT_EQ(lstat(link.c_str(), &st), 0);
            }
            kill(c.Pid(), stop == Stop::Terminate ? SIGTERM : SIGINT);
        }
        EXPECT_EQ(c.Wait(), 0);
        if (withLink) {
            struct stat st {};
            EXPECT_NE(lstat(link.c_str(), &st), 0) << "link left behind";
        }
        close(fd);
    }
}

// A keyboard interface that cannot be made ends the start with a message, and the
// link it asked for is not left behind pointing at a terminal that is gone.
TEST(TarvikSim, AKeyboardThatCannotBeMadeLeavesNoLink) {
    const std::string link = ::testing::TempDir() + "tarvik-sim-nokbd-" + std::to_string(getpid());
    unlink(link.c_str());
    ChildProcess c = Spawn({"--link-path", link, "--keyboard", "/nonexistent/dir/kbd"});
    ASSERT_TRUE(c.Started());
    std::string why;
    EXPECT_TRUE(c.ReadErrLine(why));
    EXPECT_NE(why.find("--keyboard"), std::string::npos) << why;
    EXPECT_EQ(c.Wait(), 1);
    struct stat st {};
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "link left behind";
    unlink(link.c_str());
}

// A stop signal that comes while the simulator is still starting its threads is
// not lost: it is taken from a descriptor, not by a handler.
TEST(TarvikSim, StopsOnASignalThatComesRightAfterStart) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        ChildProcess c = Spawn({});
        ASSERT_TRUE(c.Started());
        ASSERT_EQ(TerminalPath(c).rfind("/dev/pts/", 0), 0u);
        kill(c.Pid(), SIGTERM);
        EXPECT_EQ(c.Wait(), 0);
    }
}

// Started with no stdin at all, the simulator takes that as the end of its input
// and never reads its own descriptors as commands.
TEST(TarvikSim, EndsWhenStartedWithoutStdin) {
    ChildProcess c(TARVIK_SIM_BINARY, {}, ChildProcess::Stdin::Closed);
    ASSERT_TRUE(c.Started());
    EXPECT_EQ(TerminalPath(c).rfind("/dev/pts/", 0), 0u);
    EXPECT_EQ(c.Wait(), 0);
}

// A real serial line's pace and random cuts: the answers still come whole.
TEST(TarvikSim, TalksAtALineSpeedInRandomChunks) {
    ChildProcess c = Spawn({"--baud", "9600", "--random-chunks", "99"});
    ASSERT_TRUE(c.Started());
    const std::string path = TerminalPath(c);
    const int fd = test::OpenHost(path);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(test::WriteAll(fd, Bytes(ReadConfigFrame())));
    ASSERT_TRUE(test::WriteAll(fd, Bytes(HeartbeatFrame())));
    test::Frames frames;
    ASSERT_TRUE(test::ReadFrames(fd, frames, 2));
    EXPECT_EQ(frames.records[0].command, CMD_READ_CONFIG);
    EXPECT_EQ(frames.records[1].command, CMD_HEARTBEAT);
    c.CloseStdin();
    EXPECT_EQ(c.Wait(), 0);
    close(fd);

    ChildProcess bad = Spawn({"--baud", "-1"});
    ASSERT_TRUE(bad.Started());
    EXPECT_NE(bad.Wait(), 0);
}

// Bad swipes from the command line and from stdin: the rate holds exactly per 100 swipes
// of the chosen track, the others come whole, and the tally says what was done.
TEST(TarvikSim, SpoilsSwipesAsItsFaultOptionsSay) {
    ChildProcess c = Spawn({"--fault-rate", "10", "--fault-tracks", "1", "--fault-kinds", "missing",
                            "--fault-seed", "5"});
    ASSERT_TRUE(c.Started());
    const int fd = test::OpenHost(TerminalPath(c));
    ASSERT_GE(fd, 0);
    std::string commands;
    for (int i = 0; i < 100; ++i) {
        commands += "swipe %A?;1?\n";
    }
    ASSERT_TRUE(c.Write(commands));
    std::vector<std::uint8_t> got;
    auto count = [&got](char c) { return std::count(got.begin(), got.end(), c); };
    ASSERT_TRUE(test::ReadUntil(fd, got, [&] { return count(';') == 100; }));
    EXPECT_EQ(count('%'), 90);
    EXPECT_EQ(count('?'), 190);

    Say(c, "faults");
    std::string line;
    ASSERT_TRUE(c.ReadLine(line));
    EXPECT_EQ(line, "track 1: 10 spoiled of 100 (missing 10, sentinel 0, character 0)");

    Say(c, "faults 200");
    ASSERT_TRUE(c.ReadErrLine(line));
    EXPECT_NE(line.find("percent"), std::string::npos) << line;
    Say(c, "faults 100 tracks 2 kinds sentinel");
    Say(c, "swipe %A?;1?");
    got.clear();
    ASSERT_TRUE(test::ReadUntil(fd, got, [&] { return got.size() >= 5; }));
    EXPECT_EQ(std::string(got.begin(), got.end()), "%A?;1");
    c.CloseStdin();
    EXPECT_EQ(c.Wait(), 0);
    close(fd);

    for (const char* bad : {"--fault-rate=101", "--fault-tracks=0", "--fault-kinds=smudge"}) {
        SCOPED_TRACE(bad);
        ChildProcess refused = Spawn({bad});
        ASSERT_TRUE(refused.Started());
        EXPECT_NE(refused.Wait(), 0);
    }
}

}  // namespace
}  // namespace tarvik::sim
