#include "cli/transport.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "link/report_pacing.h"
#include "protocol/frames.h"

namespace tarvik::cli {

namespace {

// The longest a USB read may block before the stop flag is looked at again.
constexpr long long kUsbReadSlice = 200;

// The longest a wait for the serial link sleeps between looks at the clock.
constexpr std::chrono::milliseconds kSerialWaitSlice{50};

}  // namespace

RunClock::time_point RunClock::now() noexcept {
    static std::atomic<rep> lastLook{0};
    static std::atomic<rep> stopped{0};
    const rep steady = std::chrono::steady_clock::now().time_since_epoch().count();
    rep last = lastLook.load();
    while (steady > last) {
        if (lastLook.compare_exchange_weak(last, steady)) {
            // Only the look that moved the clock on counts the gap before it.
            if (last != 0 && duration(steady - last) > kStopGap) {
                stopped += steady - last;
            }
            break;
        }
    }
    return time_point(duration(steady - stopped.load()));
}

std::string ErrorWords(int error) {
    std::string text = std::strerror(error);
    if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) != 0 &&
        std::islower(static_cast<unsigned char>(text[1])) != 0) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

std::string SerialFailureText(const PortFailure& failure) {
    const char* what = "cannot set up ";
    if (failure.step == PortStep::Read) {
        what = "cannot read from ";
    } else if (failure.step == PortStep::Write) {
        what = "cannot write to ";
    }
    return what + failure.path + ": " + ErrorWords(failure.error);
}

std::unique_ptr<SerialTransport> SerialTransport::Open(const SerialFactory& factory,
                                                       const std::string& path, int& openError,
                                                       std::string* problem) {
    openError = 0;
    auto inbox = std::make_shared<Inbox>();
    SerialOwner owner;
    // The monitor thread only queues; nothing here waits on the tool's thread, so the
    // hand-over cannot deadlock and `dispatch` has nothing to do.
    owner.onBytes = [inbox](const std::uint8_t* bytes, std::size_t size) {
        {
            std::lock_guard<std::mutex> lock(inbox->mutex);
            const std::size_t room = kMaxQueued - std::min(kMaxQueued, inbox->bytes.size());
            const std::size_t taken = std::min(room, size);
            inbox->bytes.insert(inbox->bytes.end(), bytes, bytes + taken);
            inbox->dropped += size - taken;
        }
        inbox->ready.notify_one();
    };
    owner.onError = [inbox](const PortFailure& failure) {
        {
            std::lock_guard<std::mutex> lock(inbox->mutex);
            if (inbox->error.empty()) {
                inbox->error = SerialFailureText(failure);
            }
            if (failure.step == PortStep::Read) {
                inbox->readsEnded = true;
            }
        }
        inbox->ready.notify_one();
    };
    owner.dispatch = [] {};
    std::unique_ptr<SerialLink> link = factory(owner);
    if (!link) {
        openError = ENODEV;
        return nullptr;
    }
    if (path.empty() || !link->Open(path)) {
        openError = path.empty() ? ENOENT : link->OpenError();
        return nullptr;
    }
    // A line whose settings did not take is not written to: it may be somebody's
    // terminal, and the reader would not understand the bytes anyway.
    std::string setupProblem;
    {
        std::lock_guard<std::mutex> lock(inbox->mutex);
        setupProblem = std::exchange(inbox->error, std::string());
    }
    if (!setupProblem.empty()) {
        link->Close();
        openError = EIO;
        if (problem != nullptr) {
            *problem = setupProblem;
        }
        return nullptr;
    }
    link->StartMonitor();
    return std::unique_ptr<SerialTransport>(
        new SerialTransport(path, std::move(inbox), std::move(link)));
}

SerialTransport::SerialTransport(std::string path, std::shared_ptr<Inbox> inbox,
                                 std::unique_ptr<SerialLink> link)
    : m_path(std::move(path)), m_inbox(std::move(inbox)), m_link(std::move(link)) {}

SerialTransport::~SerialTransport() {
    m_link->Close();
}

bool SerialTransport::Send(const std::uint8_t* data, std::size_t size) {
    m_link->Write(data, size);
    return true;
}

void SerialTransport::StopOn(const std::atomic<bool>* stop, StopBell* bell) {
    Transport::StopOn(stop, bell);
    if (bell != nullptr) {
        // Taking the lock orders the wake-up after a waiter's look at the flag.
        m_stopListener = bell->Listen([inbox = m_inbox] {
            { std::lock_guard<std::mutex> lock(inbox->mutex); }
            inbox->ready.notify_all();
        });
    }
}

ReceiveStatus SerialTransport::Receive(std::vector<std::uint8_t>& out, Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(m_inbox->mutex);
    // In slices, so the clock is looked at often enough to tell a stop from a wait;
    // what has arrived is looked at first, however late it is.
    const auto arrived = [&] {
        return !m_inbox->bytes.empty() || m_inbox->readsEnded || StopAsked();
    };
    while (!arrived()) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            return ReceiveStatus::Timeout;
        }
        m_inbox->ready.wait_for(lock, std::min<Clock::duration>(deadline - now, kSerialWaitSlice));
    }
    // What came before the stop is still handed over: `watch` prints the cards it holds.
    if (m_inbox->bytes.empty()) {
        return StopAsked() ? ReceiveStatus::Stopped : ReceiveStatus::Gone;
    }
    out.insert(out.end(), m_inbox->bytes.begin(), m_inbox->bytes.end());
    m_inbox->bytes.clear();
    return ReceiveStatus::Data;
}

std::size_t SerialTransport::TakeDropped() {
    std::lock_guard<std::mutex> lock(m_inbox->mutex);
    return std::exchange(m_inbox->dropped, 0);
}

std::string SerialTransport::TakeError() {
    std::lock_guard<std::mutex> lock(m_inbox->mutex);
    return std::exchange(m_inbox->error, std::string());
}

UsbTransport::UsbTransport(std::string path, std::unique_ptr<HidDevice> device,
                           std::chrono::milliseconds reportGap)
    : m_path(std::move(path)), m_device(std::move(device)), m_reportGap(reportGap) {}

UsbTransport::~UsbTransport() {
    const DeviceFrame bye = DisconnectFrame();
    Send(bye.data(), bye.size);  // nothing to do if the reader is already gone
}

bool UsbTransport::Send(const std::uint8_t* data, std::size_t size) {
    auto write = [this](const std::uint8_t* piece) {
        std::array<std::uint8_t, kHidReportSize> report{};  // report ID 0
        std::memcpy(report.data() + 1, piece, kHidPayloadSize);
        const int written = m_device->Write(report.data(), report.size());
        if (written == kHidWriteFailed && m_error.empty()) {
            const int error = m_device->LastError();
            m_error = "cannot write to the reader at " + m_path + ": " +
                      (error != 0 ? std::generic_category().message(error)
                                  : std::string("it did not take the report"));
        }
        return written >= 0;
    };
    auto pause = [this] {
        if (m_reportGap.count() > 0) {
            std::this_thread::sleep_for(m_reportGap);
        }
    };
    return SendInReports(data, size, write, pause);
}

std::string UsbTransport::TakeError() {
    return std::exchange(m_error, std::string());
}

ReceiveStatus UsbTransport::Receive(std::vector<std::uint8_t>& out, Clock::time_point deadline) {
    // One byte of room beyond a report, so an oversized one shows its real size.
    std::array<std::uint8_t, kHidReportSize> report{};
    for (;;) {
        if (StopAsked()) {
            return ReceiveStatus::Stopped;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // At least 1 ms, so a wait never turns into a busy poll; a stop is seen between
        // reads (the signal itself cuts a read short where it lands in it).
        const int timeoutMs = static_cast<int>(std::clamp<long long>(left, 1, kUsbReadSlice));
        const int n = m_device->Read(report.data(), report.size(), timeoutMs);
        if (n < 0) {
            return StopAsked() ? ReceiveStatus::Stopped : ReceiveStatus::Gone;
        }
        // Reports of another size than the reader's are dropped, as the window does.
        if (n == static_cast<int>(kHidPayloadSize)) {
            out.insert(out.end(), report.begin(), report.begin() + kHidPayloadSize);
            return ReceiveStatus::Data;
        }
        if (Clock::now() >= deadline) {
            return ReceiveStatus::Timeout;
        }
    }
}

}  // namespace tarvik::cli
