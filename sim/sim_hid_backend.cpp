/*
 * Simulates a HID backend in which each added interface carries a ReaderModel whose output is cut
 * into 64-byte reports and queued on every reading handle opened on it. A SimHidDevice write
 * passes the report minus its ID byte to the model, and Read waits on a shared condition variable
 * until a report is queued, the handle dies or the timeout passes. One mutex in Shared guards
 * entries, handles, models and events, and the model's sink runs with it held. Attach and Detach
 * post arrival and removal events, which a watcher thread hands to a callback outside the lock.
 */
#include "sim/sim_hid_backend.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <random>
#include <thread>
#include <utility>

namespace tarvik::sim {

namespace {
using Clock = std::chrono::steady_clock;
using Report = std::array<std::uint8_t, kHidPayloadSize>;

// Per open handle: the reports it has not read yet; dead is set by Detach or the backend's
// destructor, after which reads and writes fail with -1.
struct Handle {
    std::deque<Report> reports;
    bool dead = false;
    bool reads = true;  // false: opened for writing only
};

// One simulated interface; tail and tailDue are used only when the shape is stream mode.
struct Entry {
    HidDeviceInfo info;
    bool attached = true;
    ReaderModel model;
    std::vector<std::shared_ptr<Handle>> handles;

    SimHidBackend::ReportShape shape;
    std::mt19937 rng;
    std::vector<std::uint8_t> tail;  // stream mode: the report being filled
    Clock::time_point tailDue{};     // when it goes out as it is

    // Every handle that reads gets the report; the oldest unread one makes room.
    void Deliver(const Report& r) {
        // Write-only handles are skipped; a full queue drops its oldest report, so a slow reader
        // loses the start of the traffic, not the end.
        for (auto& h : handles) {
            if (!h->reads) {
                continue;
            }
            if (h->reports.size() >= SimHidBackend::kMaxQueuedReports) {
                h->reports.pop_front();
            }
            h->reports.push_back(r);
        }
    }

    // What the model sends, under the backend's lock.
    void Send(const std::uint8_t* bytes, std::size_t size) {
        // Whole-report mode: each Send call is cut on its own, the last report zero-padded; 150
        // bytes give 64, 64, then 22 bytes plus 42 zeros.
        if (!shape.stream) {
            for (std::size_t at = 0; at < size; at += kHidPayloadSize) {
                Report r{};
                std::copy_n(bytes + at, std::min(kHidPayloadSize, size - at), r.begin());
                Deliver(r);
            }
            return;
        }
        // Stream mode: bytes pile up in tail across Send calls and only a full 64 bytes goes out
        // at once.
        for (std::size_t i = 0; i < size; ++i) {
            tail.push_back(bytes[i]);
            if (tail.size() == kHidPayloadSize) {
                Report r;
                std::copy(tail.begin(), tail.end(), r.begin());
                Deliver(r);
                tail.clear();
            }
        }
        // Plain modulo, not a distribution: a seed gives the same holds everywhere.
        const int span = std::max(0, shape.maxHoldMs - shape.minHoldMs);
        // With minHoldMs 5 and maxHoldMs 20 the hold is 5 to 20 ms; if max is below min, span is 0
        // and the hold is min. Each Send resets tailDue from now, so steady output keeps delaying
        // a part-filled tail.
        const int hold =
            shape.minHoldMs + static_cast<int>(rng() % static_cast<unsigned>(span + 1));
        tailDue = Clock::now() + std::chrono::milliseconds(hold);
        if (hold == 0) {
            FlushTail();
        }
    }

    // The part-filled report goes out, padded with zeros.
    void FlushTail() {
        if (tail.empty()) {
            return;
        }
        Report r{};
        std::copy(tail.begin(), tail.end(), r.begin());
        tail.clear();
        Deliver(r);
    }
};
}  // namespace

// Devices and the watcher thread hold shared_ptrs to this, so their Entry pointers stay valid even
// after the backend is destroyed.
struct SimHidBackend::Shared {
    std::mutex mutex;
    std::condition_variable reportCv;             // a report arrived or a handle died
    std::vector<std::unique_ptr<Entry>> entries;  // never shrinks: handles point into it

    std::condition_variable eventCv;
    std::deque<std::pair<DeviceEvent, std::string>> events;
    bool watching = false;
    std::thread watcher;

    Entry* Find(const std::string& path) {
        for (auto& e : entries) {
            if (e->info.path == path) {
                return e.get();
            }
        }
        return nullptr;
    }

    // Events raised while nobody is watching are dropped, not kept for a later StartWatching.
    void Post(DeviceEvent event, const std::string& path) {
        if (watching) {
            events.emplace_back(event, path);
            eventCv.notify_all();
        }
    }
};

namespace {

class SimHidDevice : public HidDevice {
  public:
    SimHidDevice(std::shared_ptr<SimHidBackend::Shared> shared, Entry* entry,
                 std::shared_ptr<Handle> handle)
        : m_shared(std::move(shared)), m_entry(entry), m_handle(std::move(handle)) {}

    // After Detach the handle list is already empty, so the erase finds nothing.
    ~SimHidDevice() override {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        auto& hs = m_entry->handles;
        hs.erase(std::remove(hs.begin(), hs.end(), m_handle), hs.end());
    }

    // Byte 0 is the report ID and is skipped; the payload is capped at 64 bytes, yet the full
    // size, ID included, is returned. A size of 1 passes an empty payload.
    int Write(const std::uint8_t* report, std::size_t size) override {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        if (m_handle->dead || report == nullptr || size < 1) {
            return -1;
        }
        m_entry->model.ReceiveReport(report + 1, std::min(size - 1, kHidPayloadSize));
        m_shared->reportCv.notify_all();
        return static_cast<int>(size);
    }

    int Read(std::uint8_t* buf, std::size_t size, int timeoutMs) override {
        std::unique_lock<std::mutex> lock(m_shared->mutex);
        // A handle from OpenForWriting has no queue to read.
        if (!m_handle->reads) {
            return -1;
        }
        const bool forever = timeoutMs < 0;
        // A negative timeout waits forever; end is then unused. With timeoutMs 0 and nothing
        // queued, the first wait_until times out at once and Read returns 0.
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (m_handle->dead || !m_handle->reports.empty()) {
                break;
            }
            // A part-filled stream report whose hold time is over goes out now.
            if (!m_entry->tail.empty() && Clock::now() >= m_entry->tailDue) {
                m_entry->FlushTail();
                m_shared->reportCv.notify_all();
                continue;
            }
            // Sleep until the earlier of the deadline and the tail's due time; waking at tailDue
            // loops back to flush it.
            Clock::time_point wake = end;
            if (!m_entry->tail.empty() && (forever || m_entry->tailDue < wake)) {
                wake = m_entry->tailDue;
            } else if (forever) {
                m_shared->reportCv.wait(lock);
                continue;
            }
            // Only the caller's own deadline ends the wait; notifications, spurious wakeups and
            // tail wakeups loop to re-check.
            if (m_shared->reportCv.wait_until(lock, wake) == std::cv_status::timeout &&
                wake == end && Clock::now() >= end) {
                break;
            }
        }
        // Death wins over queued reports: a dead handle returns -1 even with data pending.
        if (m_handle->dead) {
            return -1;
        }
        if (m_handle->reports.empty()) {
            return 0;
        }
        // A buffer under 64 bytes gets the report cut short, and the rest of it is discarded; a
        // null buffer just drops one report.
        const std::size_t n = std::min(size, kHidPayloadSize);
        if (buf != nullptr) {
            std::copy_n(m_handle->reports.front().begin(), n, buf);
        }
        m_handle->reports.pop_front();
        return static_cast<int>(n);
    }

  private:
    std::shared_ptr<SimHidBackend::Shared> m_shared;
    Entry* m_entry;
    std::shared_ptr<Handle> m_handle;
};

}  // namespace

SimHidBackend::SimHidBackend() : m_shared(std::make_shared<Shared>()) {}

// The watcher is stopped first; then every handle is marked dead and blocked readers woken so they
// return -1.
SimHidBackend::~SimHidBackend() {
    StopWatching();
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    for (auto& e : m_shared->entries) {
        for (auto& h : e->handles) {
            h->dead = true;
        }
    }
    m_shared->reportCv.notify_all();
}

HidDeviceInfo SimHidBackend::ReaderInfo(const std::string& path) {
    HidDeviceInfo info;
    info.path = path;
    info.vendorId = kReaderVendorId;
    info.productId = kReaderProductId;
    info.releaseNumber = kReaderRelease;
    info.interfaceNumber = kReaderInterface;
    return info;
}

// New entries start attached without posting an arrival event. Find returns the first entry with a
// path, so a second one added with the same path is never reached.
void SimHidBackend::AddInterface(const HidDeviceInfo& info, bool answers) {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    auto entry = std::make_unique<Entry>();
    entry->info = info;
    if (!answers) {
        entry->model.SetSilence(Silence::All);
    }
    Entry* e = entry.get();
    // Runs under the backend's lock: every model call is made with it held.
    e->model.SetSink([e](const std::uint8_t* bytes, std::size_t size) { e->Send(bytes, size); });
    m_shared->entries.push_back(std::move(entry));
}

// False for an unknown path or one already attached; an event is posted only on a real change.
bool SimHidBackend::Attach(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    Entry* e = m_shared->Find(path);
    if (e == nullptr || e->attached) {
        return false;
    }
    e->attached = true;
    m_shared->Post(DeviceEvent::Arrival, path);
    return true;
}

// The part-filled tail is dropped and handles are killed and forgotten, while the model keeps its
// configuration and record for a later Attach.
bool SimHidBackend::Detach(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    Entry* e = m_shared->Find(path);
    if (e == nullptr || !e->attached) {
        return false;
    }
    e->attached = false;
    e->tail.clear();
    for (auto& h : e->handles) {
        h->dead = true;
    }
    e->handles.clear();
    m_shared->reportCv.notify_all();
    m_shared->Post(DeviceEvent::Removal, path);
    return true;
}

// f runs under the backend's lock; calling back into the backend from f would lock the same
// std::mutex again. The notify wakes readers in case f made the model send.
bool SimHidBackend::WithModel(const std::string& path, const std::function<void(ReaderModel&)>& f) {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    Entry* e = m_shared->Find(path);
    if (e == nullptr) {
        return false;
    }
    f(e->model);
    m_shared->reportCv.notify_all();
    return true;
}

// The old shape's tail is flushed before the switch; reseeding makes the hold sequence repeat for
// the same seed.
bool SimHidBackend::SetReportShape(const std::string& path, const ReportShape& shape) {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    Entry* e = m_shared->Find(path);
    if (e == nullptr) {
        return false;
    }
    e->FlushTail();
    e->shape = shape;
    e->rng.seed(shape.seed);
    m_shared->reportCv.notify_all();
    return true;
}

// A report delivered to two reading handles counts twice here.
std::size_t SimHidBackend::QueuedReports(const std::string& path) const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    Entry* e = m_shared->Find(path);
    std::size_t n = 0;
    if (e != nullptr) {
        for (const auto& h : e->handles) {
            n += h->reports.size();
        }
    }
    return n;
}

// An unknown path counts as drained; otherwise a held stream tail also means not drained.
bool SimHidBackend::Drained(const std::string& path) const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    const Entry* e = m_shared->Find(path);
    if (e == nullptr) {
        return true;
    }
    return e->tail.empty() &&
           std::all_of(e->handles.begin(), e->handles.end(),
                       [](const std::shared_ptr<Handle>& h) { return h->reports.empty(); });
}

int SimHidBackend::OpenCount(const std::string& path) const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    Entry* e = m_shared->Find(path);
    return e == nullptr ? 0 : static_cast<int>(e->handles.size());
}

std::vector<HidDeviceInfo> SimHidBackend::Enumerate() {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    std::vector<HidDeviceInfo> out;
    for (auto& e : m_shared->entries) {
        if (e->attached) {
            out.push_back(e->info);
        }
    }
    return out;
}

std::unique_ptr<HidDevice> SimHidBackend::Open(const std::string& path) {
    return OpenHandle(path, true);
}

std::unique_ptr<HidDevice> SimHidBackend::OpenForWriting(const std::string& path) {
    return OpenHandle(path, false);
}

// Unknown or detached paths give nullptr; the handle is registered before the device object
// exists, so reports sent from now on reach it.
std::unique_ptr<HidDevice> SimHidBackend::OpenHandle(const std::string& path, bool reads) {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    Entry* e = m_shared->Find(path);
    if (e == nullptr || !e->attached) {
        return nullptr;
    }
    auto handle = std::make_shared<Handle>();
    handle->reads = reads;
    e->handles.push_back(handle);
    return std::make_unique<SimHidDevice>(m_shared, e, handle);
}

// Any earlier watcher is stopped first; the thread holds its own shared_ptr so it outlives the
// backend until stopped.
void SimHidBackend::StartWatching(EventCallback callback) {
    StopWatching();
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->watching = true;
    std::shared_ptr<Shared> shared = m_shared;
    m_shared->watcher = std::thread([shared, callback = std::move(callback)] {
        std::unique_lock<std::mutex> lock(shared->mutex);
        for (;;) {
            // The callback runs with the lock released, so it may call backend methods such as
            // Attach or StopWatching.
            shared->eventCv.wait(lock,
                                 [&] { return !shared->watching || !shared->events.empty(); });
            if (!shared->watching) {
                return;
            }
            auto event = shared->events.front();
            shared->events.pop_front();
            lock.unlock();
            if (callback) {
                callback(event.first, event.second);
            }
            lock.lock();
        }
    });
}

// Pending events are discarded; the thread is taken under the lock but joined outside it, since
// the watcher needs the lock to see watching is false and return.
void SimHidBackend::StopWatching() {
    std::thread watcher;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->watching = false;
        m_shared->events.clear();
        m_shared->eventCv.notify_all();
        watcher = std::move(m_shared->watcher);
    }
    if (!watcher.joinable()) {
        return;
    }
    if (watcher.get_id() == std::this_thread::get_id()) {
        watcher.detach();  // asked from inside the callback; the thread ends on its own
    } else {
        watcher.join();
    }
}

}  // namespace tarvik::sim
