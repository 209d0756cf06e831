#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "sim_test_util.h"

namespace tarvik::sim::test {

// The host side of a pseudo-terminal, opened like a serial port; -1 on failure.
inline int OpenHost(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

// Writes all bytes within a deadline; false on an error or when the deadline passes.
inline bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n > 0) {
            at += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;  // the other side is gone: poll would report it for ever
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p = {fd, POLLOUT, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
    }
    return true;
}

// Reads until `done` holds or a generous deadline passes (a failure, not a timing check).
template <typename Done>
bool ReadUntil(int fd, std::vector<std::uint8_t>& got, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        std::uint8_t buf[512];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            got.insert(got.end(), buf, buf + n);
        } else if (n == 0) {
            return done();
        }
    }
    return true;
}

// Reads until the host's parser has accepted `count` frames.
inline bool ReadFrames(int fd, Frames& frames, std::size_t count) {
    std::vector<std::uint8_t> got;
    std::size_t fed = 0;
    return ReadUntil(fd, got, [&] {
        frames.Feed(got.data() + fed, got.size() - fed);
        fed = got.size();
        return frames.records.size() >= count;
    });
}

}  // namespace tarvik::sim::test
