#include "link/posix/event_fd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace tarvik {

EventFd::EventFd() : m_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

EventFd::~EventFd() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

void EventFd::Signal() {
    const std::uint64_t one = 1;
    // EAGAIN only when the counter is saturated, which still leaves it readable.
    [[maybe_unused]] ssize_t n = write(m_fd, &one, sizeof one);
}

void EventFd::Clear() {
    std::uint64_t value = 0;
    [[maybe_unused]] ssize_t n = read(m_fd, &value, sizeof value);
}

}  // namespace tarvik
