#include "cli/stop_bell.h"

#include <utility>

namespace tarvik::cli {

int StopBell::Status() const noexcept {
    const int status = m_status.load();
    return status != 0 ? status : kExitInterrupted;
}

void StopBell::Ring() {
    // Under the lock, so a listener that is leaving waits until its wake has run.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& entry : m_wakes) {
        entry.second();
    }
}

StopBell::Listener StopBell::Listen(std::function<void()> wake) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::size_t id = m_next++;
    m_wakes.emplace(id, std::move(wake));
    return Listener(this, id);
}

StopBell::Listener::Listener(Listener&& other) noexcept
    : m_bell(std::exchange(other.m_bell, nullptr)), m_id(other.m_id) {}

StopBell::Listener& StopBell::Listener::operator=(Listener&& other) noexcept {
    if (this != &other) {
        Leave();
        m_bell = std::exchange(other.m_bell, nullptr);
        m_id = other.m_id;
    }
    return *this;
}

StopBell::Listener::~Listener() {
    Leave();
}

void StopBell::Listener::Leave() {
    if (m_bell != nullptr) {
        std::lock_guard<std::mutex> lock(m_bell->m_mutex);
        m_bell->m_wakes.erase(m_id);
        m_bell = nullptr;
    }
}

}  // namespace tarvik::cli
