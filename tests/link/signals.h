#pragma once

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "tests/link/stand_in_hidapi.h"

namespace tarvik::test {

// Set by the handler below, as tarvikctl's own handler sets its stop flag.
inline std::atomic<bool> g_signalled{false};

extern "C" inline void NoteSignal(int) {
    g_signalled = true;
}

// Installs NoteSignal for SIGUSR1 without SA_RESTART, so a blocking call the signal
// lands in fails with EINTR, as Ctrl-C does to tarvikctl; restores the old handler.
class SignalCatcher {
  public:
    SignalCatcher() {
        g_signalled = false;
        struct sigaction sa {};
        sa.sa_handler = NoteSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGUSR1, &sa, &m_old);
    }
    ~SignalCatcher() { sigaction(SIGUSR1, &m_old, nullptr); }
    SignalCatcher(const SignalCatcher&) = delete;
    SignalCatcher& operator=(const SignalCatcher&) = delete;

  private:
    struct sigaction m_old {};
};

// Signals the thread inside the stand-in's poll() until a poll has been cut short or
// `finished` holds (the thread may leave poll just before the signal lands). The
// signalled thread must stay alive (not joined) meanwhile. False at the deadline.
inline bool InterruptAPoll(const std::function<bool()>& finished,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const int before = hidapi_stand_in::InterruptedPolls();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (hidapi_stand_in::InterruptedPolls() == before && !finished()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        pthread_t poller;
        if (hidapi_stand_in::PollingThread(poller)) {
            pthread_kill(poller, SIGUSR1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace tarvik::test
