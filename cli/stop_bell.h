#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>

namespace tarvik::cli {

// A command a stop signal ended: 128 + the signal's number, as a shell reports a
// program that signal killed (130 for Ctrl-C; Windows' Ctrl-C and Ctrl-Break give 130).
constexpr int kExitStopBase = 128;
constexpr int kExitInterrupted = kExitStopBase + 2;

// Wakes every wait for the reader once a stop has been asked for, so a long --timeout
// does not hold the tool. The stop flag itself is set first, by whoever rings.
class StopBell {
  public:
    // Safe in a signal handler.
    void SetStatus(int status) noexcept { m_status.store(status); }
    // The exit status the stop asks for; kExitInterrupted when none was set.
    int Status() const noexcept;

    // Calls every listener. Not from a signal handler.
    void Ring();

    // Listens while it lives; `wake` runs on the ringing thread.
    class Listener {
      public:
        Listener() = default;
        Listener(StopBell* bell, std::size_t id) : m_bell(bell), m_id(id) {}
        Listener(Listener&& other) noexcept;
        Listener& operator=(Listener&& other) noexcept;
        ~Listener();
        Listener(const Listener&) = delete;
        Listener& operator=(const Listener&) = delete;

      private:
        void Leave();
        StopBell* m_bell = nullptr;
        std::size_t m_id = 0;
    };
    Listener Listen(std::function<void()> wake);

  private:
    static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
    std::atomic<int> m_status{0};
    std::mutex m_mutex;
    std::map<std::size_t, std::function<void()>> m_wakes;
    std::size_t m_next = 1;
};

}  // namespace tarvik::cli
