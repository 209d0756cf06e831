#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/stop_bell.h"
#include "link/hid_backend.h"
#include "link/serial_link.h"

namespace tarvik::cli {

// The time the process ran: a steady clock that leaves out the time the process was
// stopped (Ctrl-Z until fg), so that a wait goes on for the time it had left. A stop
// shows as a gap between two looks at the clock longer than kStopGap: every wait of
// the tool looks at least every 200 ms.
struct RunClock {
    using duration = std::chrono::steady_clock::duration;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<RunClock>;
    static constexpr bool is_steady = true;
    static constexpr std::chrono::milliseconds kStopGap{500};
    static time_point now() noexcept;
};

using Clock = RunClock;

enum class ReceiveStatus { Data, Timeout, Gone, Stopped };

// A failed port call in words, for the user: "cannot read from /dev/ttyUSB0: ...".
std::string SerialFailureText(const PortFailure& failure);

// An errno text as part of a sentence: "input/output error".
std::string ErrorWords(int error);

// A byte path to one reader, driven synchronously: send, then wait for what comes back.
class Transport {
  public:
    virtual ~Transport() = default;
    virtual bool IsUsb() const = 0;
    virtual const std::string& Path() const = 0;
    // Sends a frame or an ASCII command whole. False when the link refused it or the
    // reader is gone; TakeError() then tells a failure other than the reader going away.
    virtual bool Send(const std::uint8_t* data, std::size_t size) = 0;
    // Waits until something arrives, the deadline passes or a stop is asked for. Serial
    // links append the bytes received so far; USB links append one 64-byte input report.
    virtual ReceiveStatus Receive(std::vector<std::uint8_t>& out, Clock::time_point deadline) = 0;
    // Makes Receive end with Stopped once `stop` is set; `bell`, when given, wakes the
    // wait at once.
    virtual void StopOn(const std::atomic<bool>* stop, StopBell* bell) {
        (void)bell;
        m_stop = stop;
    }
    bool StopAsked() const { return m_stop != nullptr && m_stop->load(); }
    // Errors the link reported on its own (not card data); empty when none.
    virtual std::string TakeError() { return {}; }
    // Bytes the reader sent that were dropped since the last call because the tool
    // did not take them in time (see SerialTransport::kMaxQueued).
    virtual std::size_t TakeDropped() { return 0; }

  private:
    const std::atomic<bool>* m_stop = nullptr;
};

using SerialFactory = std::function<std::unique_ptr<SerialLink>(SerialOwner)>;

// The serial link delivers bytes from its monitor thread; they are queued here so the
// tool can wait for them with a timeout.
class SerialTransport : public Transport {
  public:
    // Opens the port and sets its line up; nullptr when it cannot be opened, with the
    // reason as an errno value in `openError` (ENOTTY: not a terminal). A line whose
    // settings could not be applied is closed before anything is written to it; the
    // reason is then in `problem`.
    static std::unique_ptr<SerialTransport> Open(const SerialFactory& factory,
                                                 const std::string& path, int& openError,
                                                 std::string* problem = nullptr);
    ~SerialTransport() override;

    bool IsUsb() const override { return false; }
    const std::string& Path() const override { return m_path; }
    bool Send(const std::uint8_t* data, std::size_t size) override;
    ReceiveStatus Receive(std::vector<std::uint8_t>& out, Clock::time_point deadline) override;
    void StopOn(const std::atomic<bool>* stop, StopBell* bell) override;
    std::string TakeError() override;
    std::size_t TakeDropped() override;

    // What waits for the tool to take it: a reader that sends faster than the
    // output is written (a stalled pipe, a slow terminal) loses what goes beyond,
    // counted, instead of the tool growing without bound.
    static constexpr std::size_t kMaxQueued = std::size_t{1} << 20;

  private:
    struct Inbox {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::uint8_t> bytes;
        std::string error;
        std::size_t dropped = 0;
        bool readsEnded = false;  // the port failed a read: nothing more will come
    };

    SerialTransport(std::string path, std::shared_ptr<Inbox> inbox,
                    std::unique_ptr<SerialLink> link);

    std::string m_path;
    std::shared_ptr<Inbox> m_inbox;
    std::unique_ptr<SerialLink> m_link;
    StopBell::Listener m_stopListener;
};

// The USB reader: frames go out as 65-byte output reports (report ID 0, frame from
// byte 1, zero padding); a frame longer than 64 bytes is split over several reports
// spaced by `reportGap` (kReportSpacing for a real reader).
class UsbTransport : public Transport {
  public:
    UsbTransport(std::string path, std::unique_ptr<HidDevice> device,
                 std::chrono::milliseconds reportGap);
    // Tells the reader the host is closing the link, as the window does on closing.
    ~UsbTransport() override;

    bool IsUsb() const override { return true; }
    const std::string& Path() const override { return m_path; }
    bool Send(const std::uint8_t* data, std::size_t size) override;
    ReceiveStatus Receive(std::vector<std::uint8_t>& out, Clock::time_point deadline) override;
    // A report the reader did not take, as a plain message.
    std::string TakeError() override;

  private:
    std::string m_path;
    std::unique_ptr<HidDevice> m_device;
    std::chrono::milliseconds m_reportGap;
    std::string m_error;
};

}  // namespace tarvik::cli
