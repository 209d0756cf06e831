// The tarvik-sim program, driven as another program would: stdin, stdout, its terminal.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "protocol/frames.h"
#include "pty_host.h"

extern char** environ;

namespace tarvik::sim {
namespace {

using test::Bytes;

struct Child {
    pid_t pid = -1;
    int in = -1, out = -1, err = -1;  // our ends of its stdin, stdout, stderr
};

Child Spawn(const std::vector<std::string>& args) {
    int in[2], out[2], err[2];
    Child c;
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        return c;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    std::vector<char*> argv;
    std::string binary = TARVIK_SIM_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    if (posix_spawn(&c.pid, binary.c_str(), &fa, nullptr, argv.data(), environ) != 0) {
        c.pid = -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    c.in = in[1];
    c.out = out[0];
    c.err = err[0];
    return c;
}

std::string ReadLine(int fd) {
    std::vector<std::uint8_t> got;
    test::ReadUntil(fd, got, [&] { return !got.empty() && got.back() == '\n'; });
    std::string line(got.begin(), got.end());
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    return line;
}

void Say(const Child& c, const std::string& line) {
    ASSERT_TRUE(test::WriteAll(c.in, Bytes(line + "\n")));
}

// Exit status, or -1 when it did not exit normally.
int Wait(const Child& c) {
    int status = 0;
    if (waitpid(c.pid, &status, 0) != c.pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

enum class Stop { Quit, EndOfInput, Terminate };

TEST(TarvikSim, AnswersOverItsTerminalAndExitsCleanly) {
    const std::string link = ::testing::TempDir() + "tarvik-sim-link-" + std::to_string(getpid());
    for (Stop stop : {Stop::Quit, Stop::EndOfInput, Stop::Terminate}) {
        SCOPED_TRACE(static_cast<int>(stop));
        const bool withLink = stop == Stop::Terminate;
        Child c = Spawn(withLink ? std::vector<std::string>{"--link-path", link}
                                 : std::vector<std::string>{});
        ASSERT_GT(c.pid, 0);
        const std::string path = ReadLine(c.out);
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
            EXPECT_NE(ReadLine(c.err).find("unknown command"), std::string::npos);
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
            std::vector<std::uint8_t> text;
            test::ReadUntil(c.out, text, [&] {
                return std::string(text.begin(), text.end()).find("alarm: -\n") !=
                       std::string::npos;
            });
            EXPECT_EQ(std::string(text.begin(), text.end()).rfind("card format: ISO\n", 0), 0u);
            Say(c, "quit");
        } else if (stop == Stop::EndOfInput) {
            close(c.in);
            c.in = -1;
        } else {
            struct stat st {};
            EXPECT_EQ(lstat(link.c_str(), &st), 0);
            kill(c.pid, SIGTERM);
        }
        EXPECT_EQ(Wait(c), 0);
        if (withLink) {
            struct stat st {};
            EXPECT_NE(lstat(link.c_str(), &st), 0) << "link left behind";
        }
        close(fd);
        for (int f : {c.in, c.out, c.err}) {
            if (f >= 0) {
                close(f);
            }
        }
    }
}

}  // namespace
}  // namespace tarvik::sim
