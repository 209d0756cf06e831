#include <signal.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "cli/interrupt.h"

namespace tarvik::cli {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

std::atomic<bool>* g_stop = nullptr;
StopBell* g_bell = nullptr;

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kStopSignals) {
        sigaddset(&set, sig);
    }
    return set;
}

// The stop signals are taken here, one at a time, as plain values: no handler ever
// interrupts a thread, so no runtime that defers or drops asynchronous signals (a
// sanitizer's, a thread just ending) can lose one.
void TakeStopSignals(sigset_t set) {
    for (;;) {
        const int sig = sigwaitinfo(&set, nullptr);
        if (sig < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        g_bell->SetStatus(kExitStopBase + sig);
        g_stop->store(true);
        g_bell->Ring();
    }
}

}  // namespace

StopBell& StopOnInterrupt(std::atomic<bool>& stop) {
    g_stop = &stop;
    // Never destroyed: a signal may come while the program is ending.
    g_bell = new StopBell();
    // Blocked before the tool starts any thread of its own, so every thread inherits
    // the block and a stop signal stays pending for the taker whenever it comes.
    const sigset_t set = StopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    try {
        std::thread(TakeStopSignals, set).detach();
    } catch (const std::system_error&) {
        // With no taker the signals end the program as they would by default.
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
    // A reader of our output that went away shows as EPIPE on the write instead.
    signal(SIGPIPE, SIG_IGN);
    return *g_bell;
}

}  // namespace tarvik::cli
