#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <system_error>
#include <thread>

#include "cli/interrupt.h"

namespace tarvik::cli {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

std::atomic<bool>* g_stop = nullptr;
StopBell* g_bell = nullptr;
int g_wake = -1;  // the write end of the pipe the bell's thread waits on

void OnSignal(int sig) {
    const int saved = errno;
    g_bell->SetStatus(kExitStopBase + sig);
    g_stop->store(true);
    if (g_wake >= 0) {
        const char byte = 1;
        // A full pipe already holds a wake-up.
        [[maybe_unused]] const ssize_t n = write(g_wake, &byte, 1);
    }
    errno = saved;
}

// A mutex or condition variable cannot be touched from a signal handler; this thread
// takes the handler's byte and rings the bell in its place.
void RingOnWake(int fd) {
    char bytes[16];
    for (;;) {
        const ssize_t n = read(fd, bytes, sizeof bytes);
        if (n > 0) {
            g_bell->Ring();
        } else if (n == 0 || errno != EINTR) {
            return;
        }
    }
}

void StartRinger() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return;  // waits then end at their deadline; `watch` still stops
    }
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    // The thread starts with the stop signals blocked, so they land in the tool's own
    // threads and cut their blocking calls short.
    sigset_t block;
    sigset_t old;
    sigemptyset(&block);
    for (const int sig : kStopSignals) {
        sigaddset(&block, sig);
    }
    pthread_sigmask(SIG_BLOCK, &block, &old);
    try {
        std::thread(RingOnWake, fds[0]).detach();
        g_wake = fds[1];
    } catch (const std::system_error&) {
        close(fds[0]);
        close(fds[1]);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

StopBell& StopOnInterrupt(std::atomic<bool>& stop) {
    g_stop = &stop;
    // Never destroyed: a signal may come while the program is ending.
    g_bell = new StopBell();
    StartRinger();
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    // Every ending a user can cause goes through the same orderly close, which puts
    // the port's line settings back.
    for (const int sig : kStopSignals) {
        sigaction(sig, &sa, nullptr);
    }
    // A reader of our output that went away shows as EPIPE on the write instead.
    signal(SIGPIPE, SIG_IGN);
    return *g_bell;
}

}  // namespace tarvik::cli
