#include "sim/pty_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace tarvik::sim {

namespace {

using Clock = std::chrono::steady_clock;

bool SetFlags(int fd) {
    const int fl = fcntl(fd, F_GETFL);
    const int fd_fl = fcntl(fd, F_GETFD);
    return fl >= 0 && fd_fl >= 0 && fcntl(fd, F_SETFL, fl | O_NONBLOCK) == 0 &&
           fcntl(fd, F_SETFD, fd_fl | FD_CLOEXEC) == 0;
}

void CloseFd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

}  // namespace

std::unique_ptr<PtyReader> PtyReader::Create(std::string* error) {
    std::unique_ptr<PtyReader> p(new PtyReader());
    auto fail = [&](const char* what) {
        if (error != nullptr) {
            *error = std::string(what) + ": " + std::strerror(errno);
        }
        return nullptr;
    };
    int slave = -1;
    if (openpty(&p->m_master, &slave, nullptr, nullptr, nullptr) != 0) {
        return fail("openpty");
    }
    p->m_slaveKeep = slave;
    char name[256] = {};
    if (ttyname_r(slave, name, sizeof name) != 0) {
        return fail("ttyname_r");
    }
    p->m_slavePath = name;
    termios tio{};
    if (tcgetattr(slave, &tio) != 0) {
        return fail("tcgetattr");
    }
    cfmakeraw(&tio);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    if (tcsetattr(slave, TCSANOW, &tio) != 0) {
        return fail("tcsetattr");
    }
    if (!SetFlags(p->m_master) || !SetFlags(slave)) {
        return fail("fcntl");
    }
    p->m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (p->m_wakeFd < 0) {
        return fail("eventfd");
    }
    PtyReader* self = p.get();
    // Runs under m_mutex: every model call is made with it held.
    p->m_model.SetSink([self](const std::uint8_t* bytes, std::size_t size) {
        self->m_out.push_back(
            Chunk{std::vector<std::uint8_t>(bytes, bytes + size), self->m_model.SendDelayMs()});
    });
    p->m_thread = std::thread([self] { self->Run(); });
    return p;
}

PtyReader::~PtyReader() {
    Stop();
    CloseFd(m_wakeFd);
}

void PtyReader::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    Wake();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    CloseFd(m_master);
    CloseFd(m_slaveKeep);
}

std::size_t PtyReader::PendingBytes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t n = 0;
    for (const Chunk& c : m_out) {
        n += c.bytes.size();
    }
    return n;
}

void PtyReader::Wake() {
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(m_wakeFd, &one, sizeof one);
    }
}

void PtyReader::SetLineShape(const LineShape& shape) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shape = shape;
        m_shape.baud = std::clamp(shape.baud, 0, kMaxBaud);
        m_shapeChanged = true;
    }
    Wake();
}

void PtyReader::Run() {
    std::deque<Chunk> out;   // taken from m_out, written in order
    std::size_t offset = 0;  // bytes of out.front() already written
    bool paused = false;     // out.front() waits for its delay
    Clock::time_point due{};
    std::uint8_t buf[4096];

    LineShape shape;
    std::mt19937 rng;
    std::size_t chunkLeft = 0;       // bytes left in the current random chunk
    Clock::time_point chunkPause{};  // no write before this (random chunks)
    Clock::time_point lineFree{};    // the line has sent everything before this (baud)
    Clock::duration byteTime{};

    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            while (!m_out.empty()) {
                out.push_back(std::move(m_out.front()));
                m_out.pop_front();
            }
            if (m_stop) {
                break;
            }
            if (m_shapeChanged) {
                m_shapeChanged = false;
                shape = m_shape;
                rng.seed(shape.chunkSeed);
                chunkLeft = 0;
                byteTime = shape.baud > 0
                               ? std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::nanoseconds(10'000'000'000LL / shape.baud))
                               : Clock::duration{};
            }
        }
        const Clock::time_point now = Clock::now();
        int timeout = -1;
        bool wantWrite = false;
        std::size_t allowed = 0;  // bytes the next write may carry
        if (!out.empty()) {
            if (offset == 0 && !paused && out.front().delayMs > 0) {
                paused = true;
                due = now + std::chrono::milliseconds(out.front().delayMs);
            }
            Clock::time_point writableAt = now;
            if (paused) {
                if (due > now) {
                    writableAt = due;
                } else {
                    paused = false;
                }
            }
            allowed = out.front().bytes.size() - offset;
            if (shape.chunkSeed != 0) {
                writableAt = std::max(writableAt, chunkPause);
                if (chunkLeft == 0) {
                    chunkLeft = 1 + rng() % kMaxChunk;
                }
                allowed = std::min(allowed, chunkLeft);
            }
            if (shape.baud > 0) {
                // A byte goes out once the line has sent the one before; a late wake-up
                // catches up by a UART FIFO's worth at most.
                writableAt = std::max(writableAt, lineFree);
                if (lineFree <= now) {
                    const auto late = static_cast<std::size_t>((now - lineFree) / byteTime);
                    allowed = std::min(allowed, std::min<std::size_t>(late + 1, 16));
                }
            }
            if (writableAt > now) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(writableAt - now);
                timeout = static_cast<int>(left.count()) + 1;
            } else {
                wantWrite = true;
            }
        }

        pollfd fds[2] = {{m_wakeFd, POLLIN, 0},
                         {m_master, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0}};
        if (poll(fds, 2, timeout) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[0].revents & POLLIN) {
            std::uint64_t v = 0;
            [[maybe_unused]] ssize_t n = read(m_wakeFd, &v, sizeof v);
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = read(m_master, buf, sizeof buf);
            if (n > 0) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_model.Receive(buf, static_cast<std::size_t>(n));
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                // EIO while no one has the slave open: wait a little instead of spinning.
                pollfd w = {m_wakeFd, POLLIN, 0};
                poll(&w, 1, 50);
            }
        }
        if (wantWrite && (fds[1].revents & POLLOUT)) {
            Chunk& c = out.front();
            const ssize_t n = write(m_master, c.bytes.data() + offset, allowed);
            if (n > 0) {
                const auto sent = static_cast<std::size_t>(n);
                offset += sent;
                if (shape.baud > 0) {
                    const Clock::time_point t = Clock::now();
                    lineFree = std::max(lineFree, t - 16 * byteTime) +
                               static_cast<Clock::rep>(sent) * byteTime;
                }
                if (shape.chunkSeed != 0) {
                    chunkLeft -= std::min(chunkLeft, sent);
                    if (chunkLeft == 0) {
                        chunkPause = Clock::now() + std::chrono::microseconds(rng() % 2001);
                    }
                }
                if (offset == c.bytes.size()) {
                    out.pop_front();
                    offset = 0;
                }
            }
        }
    }
    // Stopping: what is still queued goes out as far as it does without waiting.
    for (; !out.empty(); out.pop_front(), offset = 0) {
        const Chunk& c = out.front();
        const ssize_t n = write(m_master, c.bytes.data() + offset, c.bytes.size() - offset);
        if (n < 0 || static_cast<std::size_t>(n) != c.bytes.size() - offset) {
            break;
        }
    }
}

}  // namespace tarvik::sim
