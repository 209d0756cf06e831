#pragma once

// Every wait in a test has an end: child processes, threads and descriptors are
// waited for up to a limit, and a wait that runs out fails the test with a message
// and the stacks of whatever is stuck (through gdb, where it is installed).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace tarvik::test {

using namespace std::chrono_literals;

// Long enough for a loaded machine under a sanitizer, short enough that a hang
// fails well inside the test's own time limit.
constexpr std::chrono::milliseconds kWaitLimit = 20s;

namespace detail {

inline std::vector<char*> Argv(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    return argv;
}

// waitpid with a limit; false when the child is still running at the end.
inline bool WaitPid(pid_t pid, int& status, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) {
            return r == pid;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
}

}  // namespace detail

// Writes the stack of every thread of process `pid` to stderr. Best effort: nothing
// happens where gdb is missing, and gdb itself gets a minute at most.
inline void PrintStacks(pid_t pid) {
    std::fprintf(stderr, "---- stacks of process %d ----\n", static_cast<int>(pid));
    std::fflush(stderr);
    std::vector<std::string> args = {"gdb",
                                     "-nx",
                                     "-batch",
                                     "-p",
                                     std::to_string(pid),
                                     "-ex",
                                     "info threads",
                                     "-ex",
                                     "thread apply all bt 30"};
    std::vector<char*> argv = detail::Argv(args);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, STDERR_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t gdb = -1;
    const int rc = posix_spawnp(&gdb, "gdb", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        std::fprintf(stderr, "(gdb not available)\n");
        return;
    }
    int status = 0;
    if (!detail::WaitPid(gdb, status, 60s)) {
        kill(gdb, SIGKILL);
        detail::WaitPid(gdb, status, 5s);
    }
    std::fprintf(stderr, "---- end of stacks ----\n");
    std::fflush(stderr);
}

// A program started with its stdin, stdout and stderr on pipes (posix_spawn: no code
// of ours runs between fork and exec, which matters in a sanitized test program).
class ChildProcess {
  public:
    ChildProcess() = default;
    enum class Stdin { Pipe, Closed };

    ChildProcess(const std::string& binary, const std::vector<std::string>& args,
                 Stdin stdinMode = Stdin::Pipe) {
        int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
                if (fd >= 0) {
                    close(fd);
                }
            }
            return;
        }
        std::vector<std::string> all = {binary};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv = detail::Argv(all);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        if (stdinMode == Stdin::Pipe) {
            posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
        } else {
            posix_spawn_file_actions_addclose(&fa, STDIN_FILENO);
        }
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&fa, err[1], STDERR_FILENO);
        if (posix_spawn(&m_pid, binary.c_str(), &fa, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        close(err[1]);
        m_in = in[1];
        m_out = out[0];
        m_err = err[0];
    }
    ChildProcess(ChildProcess&& o) noexcept { *this = std::move(o); }
    ChildProcess& operator=(ChildProcess&& o) noexcept {
        std::swap(m_pid, o.m_pid);
        std::swap(m_in, o.m_in);
        std::swap(m_out, o.m_out);
        std::swap(m_err, o.m_err);
        std::swap(m_outBuf, o.m_outBuf);
        std::swap(m_errBuf, o.m_errBuf);
        return *this;
    }
    // A child still running here is a test that failed on the way: it is killed.
    ~ChildProcess() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            int status = 0;
            detail::WaitPid(m_pid, status, kWaitLimit);
        }
        for (int fd : {m_in, m_out, m_err}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }

    pid_t Pid() const { return m_pid; }
    bool Started() const { return m_pid > 0; }
    int StdinFd() const { return m_in; }

    void CloseStdin() {
        if (m_in >= 0) {
            close(m_in);
            m_in = -1;
        }
    }

    // Writes all of text to the child's stdin; false on a closed pipe or at the limit.
    bool Write(const std::string& text, std::chrono::milliseconds limit = kWaitLimit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        std::size_t at = 0;
        while (at < text.size() && m_in >= 0) {
            pollfd p = {m_in, POLLOUT, 0};
            if (poll(&p, 1, Left(end)) <= 0) {
                return false;
            }
            const ssize_t n = write(m_in, text.data() + at, text.size() - at);
            if (n < 0 && errno != EINTR && errno != EAGAIN) {
                return false;
            }
            at += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        return at == text.size();
    }

    // The next line of stdout (without its newline); false at end of output or limit.
    bool ReadLine(std::string& line, std::chrono::milliseconds limit = kWaitLimit) {
        return ReadLineFrom(m_out, m_outBuf, line, limit);
    }
    bool ReadErrLine(std::string& line, std::chrono::milliseconds limit = kWaitLimit) {
        return ReadLineFrom(m_err, m_errBuf, line, limit);
    }
    // Reads stdout until it ends; false at the limit (what came is kept in `all`).
    bool ReadAll(std::string& all, std::chrono::milliseconds limit = kWaitLimit) {
        all.swap(m_outBuf);
        m_outBuf.clear();
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const int got = ReadSome(m_out, all, end);
            if (got <= 0) {
                return got == 0;
            }
        }
    }

    // Waits for the child to end. The exit status, or -1 when it was ended by a
    // signal. At the limit the test fails, the child's stacks are printed and it is
    // killed; -2 then.
    int Wait(std::chrono::milliseconds limit = kWaitLimit) {
        if (m_pid <= 0) {
            ADD_FAILURE() << "no child to wait for";
            return -2;
        }
        int status = 0;
        if (!detail::WaitPid(m_pid, status, limit)) {
            ADD_FAILURE() << "child " << m_pid << " still running after " << limit.count() << " ms";
            PrintStacks(m_pid);
            kill(m_pid, SIGKILL);
            detail::WaitPid(m_pid, status, kWaitLimit);
            m_pid = -1;
            return -2;
        }
        m_pid = -1;
        if (!WIFEXITED(status)) {
            return -1;
        }
        return WEXITSTATUS(status);
    }

  private:
    static int Left(std::chrono::steady_clock::time_point end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }

    // 1 when bytes came, 0 at end of output, -1 at the limit.
    static int ReadSome(int fd, std::string& into, std::chrono::steady_clock::time_point end) {
        if (fd < 0) {
            return 0;
        }
        for (;;) {
            pollfd p = {fd, POLLIN, 0};
            const int r = poll(&p, 1, Left(end));
            if (r < 0 && errno == EINTR) {
                continue;
            }
            if (r <= 0) {
                return -1;
            }
            char buf[4096];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return 0;
            }
            into.append(buf, static_cast<std::size_t>(n));
            return 1;
        }
    }

    static bool ReadLineFrom(int fd, std::string& buf, std::string& line,
                             std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const std::size_t eol = buf.find('\n');
            if (eol != std::string::npos) {
                line = buf.substr(0, eol);
                buf.erase(0, eol + 1);
                return true;
            }
            if (ReadSome(fd, buf, end) <= 0) {
                line = buf;
                return false;
            }
        }
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
    std::string m_outBuf;
    std::string m_errBuf;
};

// A thread that a test joins with a limit. A thread still running at the limit
// cannot be taken back: the test program prints its stacks and ends, failed.
class WatchedThread {
  public:
    WatchedThread() = default;
    template <typename F>
    explicit WatchedThread(F body) : m_done(std::make_shared<std::atomic<bool>>(false)) {
        std::shared_ptr<std::atomic<bool>> done = m_done;
        m_thread = std::thread([body = std::move(body), done]() mutable {
            body();
            done->store(true);
        });
    }
    WatchedThread(WatchedThread&&) = default;
    WatchedThread& operator=(WatchedThread&&) = default;
    ~WatchedThread() { Join(); }

    void Join(std::chrono::milliseconds limit = kWaitLimit, const char* what = "thread") {
        if (!m_thread.joinable()) {
            return;
        }
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!m_done->load()) {
            if (std::chrono::steady_clock::now() >= end) {
                ADD_FAILURE() << what << " still running after " << limit.count() << " ms";
                PrintStacks(getpid());
                std::fflush(nullptr);
                std::_Exit(1);
            }
            std::this_thread::sleep_for(2ms);
        }
        m_thread.join();
    }

  private:
    std::shared_ptr<std::atomic<bool>> m_done;
    std::thread m_thread;
};

}  // namespace tarvik::test
