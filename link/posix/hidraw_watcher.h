#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "link/hid_backend.h"
#include "link/posix/event_fd.h"

namespace tarvik {

// Where the watcher's changes come from: udev's monitor and device list, or a test's.
class HidrawMonitor {
  public:
    virtual ~HidrawMonitor() = default;
    // Sets up a fresh monitor in place of any earlier one; false when it cannot be.
    virtual bool Open() = 0;
    // The descriptor to wait on for changes; valid after a successful Open.
    virtual int Fd() const = 0;
    // The next change, when the monitor has a readable arrival or removal of a node.
    virtual bool Receive(DeviceChange& change) = 0;
    // The hidraw nodes present now.
    virtual std::vector<std::string> Present() = 0;
    // See HidBackend::EventSequence.
    virtual std::uint64_t Sequence() = 0;
};

// udev's monitor of the hidraw subsystem.
std::unique_ptr<HidrawMonitor> MakeUdevHidrawMonitor();
// The kernel's device event sequence (/sys/kernel/uevent_seqnum); 0 when unreadable.
std::uint64_t KernelEventSequence();

// Reports hidraw nodes that appear ("add") or disappear ("remove") by devnode path.
// When the monitor fails (its socket overran, say), it is set up again and the nodes
// present are compared with those known, so no arrival or removal is lost for good.
class HidrawWatcher {
  public:
    // Between attempts to set up a monitor that cannot be set up.
    static constexpr int kReopenDelayMs = 1000;

    explicit HidrawWatcher(HidBackend::ChangeCallback callback,
                           std::unique_ptr<HidrawMonitor> monitor = MakeUdevHidrawMonitor());
    ~HidrawWatcher();
    HidrawWatcher(const HidrawWatcher&) = delete;
    HidrawWatcher& operator=(const HidrawWatcher&) = delete;

    // False when the monitor could not be set up; nothing will be reported then.
    bool Running() const { return m_thread.joinable(); }

  private:
    void Loop();
    // Sets the monitor up again and tells what changed meanwhile. False when stopped.
    bool Recover();
    void Tell(const DeviceChange& change);

    HidBackend::ChangeCallback m_callback;
    std::unique_ptr<HidrawMonitor> m_monitor;
    std::set<std::string> m_known;  // watcher thread only, once started
    EventFd m_stop;
    std::thread m_thread;
};

}  // namespace tarvik
