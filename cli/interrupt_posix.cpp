#include <signal.h>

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
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace tarvik::cli
