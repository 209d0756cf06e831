#include <signal.h>

#include <initializer_list>

#include "cli/interrupt.h"

namespace tarvik::cli {
namespace {

std::atomic<bool>* g_stop = nullptr;

void OnSignal(int) {
    g_stop->store(true);
}

}  // namespace

void StopOnInterrupt(std::atomic<bool>& stop) {
    g_stop = &stop;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    // Every ending a user can cause goes through the same orderly close, which puts
    // the port's line settings back.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaction(sig, &sa, nullptr);
    }
    // A reader of our output that went away shows as EPIPE on the write instead.
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace tarvik::cli
