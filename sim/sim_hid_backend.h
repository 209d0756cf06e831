#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/hid_backend.h"
#include "link/reader_identity.h"
#include "sim/reader_model.h"

namespace tarvik::sim {

// HID interfaces made up in-process: the simulated reader (one ReaderModel per
// reader) and decoys. Every call may come from any thread.
//
// Input reports: each chunk the model sends becomes 64-byte reports, the last one
// padded with zeros (keep the model's split at 0 or a multiple of 64 over HID).
class SimHidBackend : public HidBackend {
  public:
    static constexpr const char* kDefaultReaderPath = "/dev/hidraw-sim0";

    SimHidBackend();
    ~SimHidBackend() override;

    // The reader's interface: vendor 0x5689, product 0x1126, release 0x0200, interface 1.
    static HidDeviceInfo ReaderInfo(const std::string& path = kDefaultReaderPath);

    // Adds an interface at the end of the enumeration order, attached, without an event.
    // answers = false makes a decoy that takes writes and never sends a report.
    void AddInterface(const HidDeviceInfo& info, bool answers = true);
    void AddReader(const std::string& path = kDefaultReaderPath) { AddInterface(ReaderInfo(path)); }

    // Plugging: Detach ends every open handle of the path (reads and writes give -1).
    // Both report the event to the watcher, if any. False for an unknown path.
    bool Attach(const std::string& path);
    bool Detach(const std::string& path);

    // Runs f(model) of the interface under the backend's lock; reports it sends
    // reach the open handles. Returns false for an unknown path.
    bool WithModel(const std::string& path, const std::function<void(ReaderModel&)>& f);

    // Handles currently open on the path.
    int OpenCount(const std::string& path) const;

    // HidBackend
    std::vector<HidDeviceInfo> Enumerate() override;
    std::unique_ptr<HidDevice> Open(const std::string& path) override;
    // Events are delivered on a thread of the backend's, in order.
    void StartWatching(EventCallback callback) override;
    void StopWatching() override;

    struct Shared;

  private:
    std::shared_ptr<Shared> m_shared;
};

}  // namespace tarvik::sim
