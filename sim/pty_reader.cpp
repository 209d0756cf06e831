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
#include <cstdint>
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

// The bytes on their way to the terminal and the shape of the line they go out on; the
// serving thread's alone.
class PtyReader::Outgoing {
  public:
    // When the next write may go, and how many bytes it may carry.
    struct Next {
        int timeoutMs = -1;  // poll's wait for a paused write; -1: none
        bool write = false;  // a write may go now
        std::size_t allowed = 0;
    };

    void Take(std::deque<Chunk>& queued) {
        while (!queued.empty()) {
            m_out.push_back(std::move(queued.front()));
            queued.pop_front();
        }
    }

    void Reshape(const LineShape& shape) {
        m_shape = shape;
        m_rng.seed(shape.chunkSeed);
        m_chunkLeft = 0;
        m_byteTime = shape.baud > 0 ? std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::nanoseconds(10'000'000'000LL / shape.baud))
                                    : Clock::duration{};
    }

    Next Plan(Clock::time_point now) {
        Next next;
        if (m_out.empty()) {
            return next;
        }
        Clock::time_point writableAt = AfterDelay(now);
        next.allowed = m_out.front().bytes.size() - m_offset;
        if (m_shape.chunkSeed != 0) {
            writableAt = std::max(writableAt, m_chunkPause);
            if (m_chunkLeft == 0) {
                m_chunkLeft = 1 + m_rng() % kMaxChunk;
            }
            next.allowed = std::min(next.allowed, m_chunkLeft);
        }
        if (m_shape.baud > 0) {
            writableAt = std::max(writableAt, m_lineFree);
            next.allowed = std::min(next.allowed, LineRoom(now));
        }
        if (writableAt > now) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(writableAt - now);
            next.timeoutMs = static_cast<int>(left.count()) + 1;
        } else {
            next.write = true;
        }
        return next;
    }

    void Write(int fd, std::size_t allowed) {
        Chunk& c = m_out.front();
        const ssize_t n = write(fd, c.bytes.data() + m_offset, allowed);
        if (n <= 0) {
            return;
        }
        const auto sent = static_cast<std::size_t>(n);
        m_offset += sent;
        if (m_shape.baud > 0) {
            const Clock::time_point t = Clock::now();
            m_lineFree = std::max(m_lineFree, t - 16 * m_byteTime) +
                         static_cast<Clock::rep>(sent) * m_byteTime;
        }
        if (m_shape.chunkSeed != 0) {
            m_chunkLeft -= std::min(m_chunkLeft, sent);
            if (m_chunkLeft == 0) {
                m_chunkPause = Clock::now() + std::chrono::microseconds(m_rng() % 2001);
            }
        }
        if (m_offset == c.bytes.size()) {
            m_out.pop_front();
            m_offset = 0;
        }
    }

    // Stopping: what is still queued goes out as far as it does without waiting.
    void Flush(int fd) {
        for (; !m_out.empty(); m_out.pop_front(), m_offset = 0) {
            const Chunk& c = m_out.front();
            const ssize_t n = write(fd, c.bytes.data() + m_offset, c.bytes.size() - m_offset);
            if (n < 0 || static_cast<std::size_t>(n) != c.bytes.size() - m_offset) {
                break;
            }
        }
    }

  private:
    // The front chunk waits for its delay before its first byte.
    Clock::time_point AfterDelay(Clock::time_point now) {
        if (m_offset == 0 && !m_paused && m_out.front().delayMs > 0) {
            m_paused = true;
            m_due = now + std::chrono::milliseconds(m_out.front().delayMs);
        }
        if (m_paused) {
            if (m_due > now) {
                return m_due;
            }
            m_paused = false;
        }
        return now;
    }

    // A byte goes out once the line has sent the one before; a late wake-up catches up
    // by a UART FIFO's worth at most.
    std::size_t LineRoom(Clock::time_point now) const {
        if (m_lineFree > now) {
            return SIZE_MAX;  // not writable yet anyway
        }
        const auto late = static_cast<std::size_t>((now - m_lineFree) / m_byteTime);
        return std::min<std::size_t>(late + 1, 16);
    }

    std::deque<Chunk> m_out;   // in order
    std::size_t m_offset = 0;  // bytes of m_out.front() already written
    bool m_paused = false;     // m_out.front() waits for its delay
    Clock::time_point m_due{};

    LineShape m_shape;
    std::mt19937 m_rng;
    std::size_t m_chunkLeft = 0;       // bytes left in the current random chunk
    Clock::time_point m_chunkPause{};  // no write before this (random chunks)
    Clock::time_point m_lineFree{};    // the line has sent everything before this (baud)
    Clock::duration m_byteTime{};
};

bool PtyReader::TakeWork(Outgoing& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    out.Take(m_out);
    if (m_stop) {
        return false;
    }
    if (m_shapeChanged) {
        m_shapeChanged = false;
        out.Reshape(m_shape);
    }
    return true;
}

void PtyReader::ReadHost() {
    std::uint8_t buf[4096];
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

void PtyReader::Run() {
    Outgoing out;
    while (TakeWork(out)) {
        const Outgoing::Next next = out.Plan(Clock::now());
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0},
                         {m_master, static_cast<short>(POLLIN | (next.write ? POLLOUT : 0)), 0}};
        if (poll(fds, 2, next.timeoutMs) < 0) {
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
            ReadHost();
        }
        if (next.write && (fds[1].revents & POLLOUT)) {
            out.Write(m_master, next.allowed);
        }
    }
    out.Flush(m_master);
}

}  // namespace tarvik::sim
