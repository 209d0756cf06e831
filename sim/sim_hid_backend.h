#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/hid_backend.h"
#include "sim/reader_model.h"

namespace tarvik::sim {

// HID interfaces made up in-process: the simulated reader (one ReaderModel per
// reader) and decoys. Every call may come from any thread.
//
// Input reports: by default each chunk the model sends becomes 64-byte reports, the
// last one padded with zeros (keep the model's split at 0 or a multiple of 64 then).
// In stream mode (SetReportShape) the reader's bytes are one stream cut into reports.
// Like hidraw, every handle keeps at most kMaxQueuedReports unread reports, dropping
// the oldest; a handle opened for writing only keeps none.
class SimHidBackend : public HidBackend {
  public:
    static constexpr const char* kDefaultReaderPath = "/dev/hidraw-sim0";
    static constexpr std::size_t kMaxQueuedReports = 64;

    // How the reader's output becomes input reports.
    struct ReportShape {
        // One continuous byte stream cut into 64-byte reports: a message may start
        // anywhere in a report, a report may end one message and begin the next, card
        // text and a frame may share one. A part-filled report goes out, padded with
        // zeros, once the reader has sent nothing more for a hold time.
        bool stream = false;
        // The hold time is drawn from minHoldMs .. maxHoldMs for each piece the reader
        // sends, from this seed: the same seed gives the same choices.
        std::uint32_t seed = 0;
        int minHoldMs = 0;
        int maxHoldMs = 20;
    };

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

    // Returns false for an unknown path.
    bool SetReportShape(const std::string& path, const ReportShape& shape);

    // Handles currently open on the path.
    int OpenCount(const std::string& path) const;
    // Unread reports queued on the open handles of the path, all together.
    std::size_t QueuedReports(const std::string& path) const;
    // True when the host has read everything the reader sent: no report queued and
    // none held back part-filled.
    bool Drained(const std::string& path) const;

    // HidBackend
    std::vector<HidDeviceInfo> Enumerate() override;
    std::unique_ptr<HidDevice> Open(const std::string& path) override;
    // Reads on it fail and no report is ever queued for it.
    std::unique_ptr<HidDevice> OpenForWriting(const std::string& path) override;
    // Events are delivered on a thread of the backend's, in order.
    void StartWatching(EventCallback callback) override;
    void StopWatching() override;

    struct Shared;

  private:
    std::unique_ptr<HidDevice> OpenHandle(const std::string& path, bool reads);

    std::shared_ptr<Shared> m_shared;
};

}  // namespace tarvik::sim
