#include "link/event_fd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace tarvik {

EventFd::EventFd() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

EventFd::~EventFd() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

void EventFd::Signal() {
    const std::uint64_t one = 1;
    // EAGAIN only when the counter is saturated, which still leaves it readable.
    [[maybe_unused]] ssize_t n = write(fd_, &one, sizeof one);
}

void EventFd::Clear() {
    std::uint64_t value = 0;
    [[maybe_unused]] ssize_t n = read(fd_, &value, sizeof value);
}

}  // namespace tarvik
