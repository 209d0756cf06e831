#include "link/posix/hidraw_watcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "tests/link/hand_over.h"

namespace tarvik {
namespace {

// A monitor over a pipe: the test queues changes, and makes the monitor fail as an
// overrun netlink socket does (poll reports an error on it from then on).
class FakeMonitor : public HidrawMonitor {
  public:
    ~FakeMonitor() override { CloseFds(); }

    bool Open() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        CloseFds();
        ++m_opens;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            return false;
        }
        m_fd = fds[0];
        m_feed = fds[1];
        return true;
    }
    int Fd() const override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_fd;
    }
    bool Receive(DeviceChange& change) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        char byte;
        if (read(m_fd, &byte, 1) != 1 || m_queued.empty()) {
            return false;
        }
        change = m_queued.front();
        m_queued.pop_front();
        return true;
    }
    std::vector<std::string> Present() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return present;
    }
    std::uint64_t Sequence() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return sequence;
    }

    void Send(DeviceChange change) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queued.push_back(std::move(change));
        (void)!write(m_feed, "x", 1);
    }
    void SetPresent(std::vector<std::string> nodes, std::uint64_t now) {
        std::lock_guard<std::mutex> lock(m_mutex);
        present = std::move(nodes);
        sequence = now;
    }
    // A pipe with no writer left polls as hung up from then on.
    void Fail() {
        std::lock_guard<std::mutex> lock(m_mutex);
        close(m_feed);
        m_feed = -1;
    }
    int Opens() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_opens;
    }

  private:
    void CloseFds() {
        for (int* fd : {&m_fd, &m_feed}) {
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
        }
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> present;
    std::uint64_t sequence = 0;
    std::deque<DeviceChange> m_queued;
    int m_fd = -1;
    int m_feed = -1;
    int m_opens = 0;
};

struct Seen {
    std::mutex mutex;
    std::vector<std::string> changes;  // "+path@sequence" or "-path@sequence"

    std::vector<std::string> Get() {
        std::lock_guard<std::mutex> lock(mutex);
        return changes;
    }
    HidBackend::ChangeCallback Callback() {
        return [this](const DeviceChange& c) {
            std::lock_guard<std::mutex> lock(mutex);
            changes.push_back((c.event == DeviceEvent::Arrival ? "+" : "-") + c.path + "@" +
                              std::to_string(c.sequence));
        };
    }
};

TEST(HidrawWatcherTest, PassesArrivalsAndRemovalsOn) {
    auto monitor = std::make_unique<FakeMonitor>();
    FakeMonitor& m = *monitor;
    Seen seen;
    HidrawWatcher watcher(seen.Callback(), std::move(monitor));
    ASSERT_TRUE(watcher.Running());
    m.Send({DeviceEvent::Arrival, "/dev/hidraw1", 7});
    m.Send({DeviceEvent::Removal, "/dev/hidraw1", 8});
    ASSERT_TRUE(test::WaitFor([&] { return seen.Get().size() == 2; }));
    EXPECT_EQ(seen.Get(), (std::vector<std::string>{"+/dev/hidraw1@7", "-/dev/hidraw1@8"}));
}

// While the failed monitor was deaf, hidraw1 went and hidraw2 came: told as of the
// moment the monitor works again; then events flow as before.
TEST(HidrawWatcherTest, AMonitorThatFailsIsSetUpAgainAndNothingIsLost) {
    auto monitor = std::make_unique<FakeMonitor>();
    FakeMonitor& m = *monitor;
    m.SetPresent({"/dev/hidraw0", "/dev/hidraw1"}, 10);
    Seen seen;
    HidrawWatcher watcher(seen.Callback(), std::move(monitor));
    ASSERT_TRUE(watcher.Running());
    m.SetPresent({"/dev/hidraw0", "/dev/hidraw2"}, 20);
    m.Fail();
    ASSERT_TRUE(test::WaitFor([&] { return m.Opens() >= 2 && seen.Get().size() >= 2; }));
    m.Send({DeviceEvent::Arrival, "/dev/hidraw3", 21});
    ASSERT_TRUE(test::WaitFor([&] { return seen.Get().size() == 3; }));
    EXPECT_EQ(seen.Get(), (std::vector<std::string>{"-/dev/hidraw1@20", "+/dev/hidraw2@20",
                                                    "+/dev/hidraw3@21"}));
    EXPECT_EQ(m.Opens(), 2);
}

}  // namespace
}  // namespace tarvik
