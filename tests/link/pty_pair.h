#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvik::test {

// A pseudo-terminal pair: the port under test opens SlavePath(); the test plays the
// device on the master. The test keeps its own slave descriptor to look at the settings.
class PtyPair {
  public:
    PtyPair() {
        char name[256] = {};
        if (openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0) {
            m_path = name;
            fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        }
    }
    ~PtyPair() {
        CloseMaster();
        if (m_slave >= 0) {
            close(m_slave);
        }
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool Ok() const { return m_master >= 0 && m_slave >= 0; }
    const std::string& SlavePath() const { return m_path; }
    int Slave() const { return m_slave; }
    int Master() const { return m_master; }
    void CloseMaster() {
        if (m_master >= 0) {
            close(m_master);
            m_master = -1;
        }
    }

    bool Send(const std::vector<std::uint8_t>& bytes) {
        return write(m_master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Reads from the master until `count` bytes came or the timeout passed.
    std::vector<std::uint8_t> Receive(
        std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::vector<std::uint8_t> got;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd p{m_master, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) {
                continue;
            }
            std::uint8_t buf[512];
            const ssize_t n = read(m_master, buf, sizeof buf);
            if (n > 0) {
                got.insert(got.end(), buf, buf + n);
            }
        }
        return got;
    }

  private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
};

}  // namespace tarvik::test
