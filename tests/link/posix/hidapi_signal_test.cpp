// HidApiBackend and the USB link over a stand-in for hidapi-hidraw, so that real signals
// cut its reads short and real hang-ups end them.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include "link/hid_reader_link.h"
#include "link/posix/hidapi_backend.h"
#include "tests/link/hand_over.h"
#include "tests/link/signals.h"
#include "tests/link/stand_in_hidapi.h"

namespace tarvik {
namespace {

namespace stand_in = test::hidapi_stand_in;

const std::string kPath = "/dev/hidraw5";

HidDeviceInfo Reader() {
    return HidDeviceInfo{kPath, kReaderVendorId, kReaderProductId, kReaderRelease,
                         kReaderInterface};
}

std::array<std::uint8_t, kHidPayloadSize> Report(std::uint8_t seed) {
    std::array<std::uint8_t, kHidPayloadSize> r{};
    for (std::size_t i = 0; i < r.size(); ++i) {
        r[i] = static_cast<std::uint8_t>(seed + i);
    }
    return r;
}

class HidApiSignalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        stand_in::Reset();
        stand_in::AddInterface(Reader());
    }
    void TearDown() override { stand_in::Reset(); }

    test::SignalCatcher signals;
    HidApiBackend backend;
};

TEST_F(HidApiSignalTest, EnumerationGivesSerialNumbersAsUtf8) {
    stand_in::Reset();
    const struct {
        const char* serial;
    } cases[] = {
        {""},                                           // none reported
        {"TV-0042"},                                    // the usual ASCII
        {"caf\xC3\xA9-\xE2\x82\xAC-\xF0\x9F\x94\x91"},  // two, three and four UTF-8 bytes
    };
    int n = 0;
    for (const auto& c : cases) {
        HidDeviceInfo info = Reader();
        info.path = "/dev/hidraw" + std::to_string(10 + n++);
        info.serialNumber = c.serial;
        stand_in::AddInterface(info);
    }
    const std::vector<HidDeviceInfo> found = backend.Enumerate();
    ASSERT_EQ(found.size(), std::size(cases));
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].serialNumber, cases[i].serial) << found[i].path;
    }
}

TEST_F(HidApiSignalTest, ASignalDuringAReadIsATimeoutAndAHangUpIsTheEnd) {
    std::unique_ptr<HidDevice> device = backend.Open(kPath);
    ASSERT_NE(device, nullptr);
    std::array<std::uint8_t, kHidReportSize> buf{};

    // Long enough that only the signal can end it within the test's time.
    std::atomic<bool> done{false};
    int result = -99;
    std::thread reader([&] {
        result = device->Read(buf.data(), buf.size(), 60000);
        done = true;
    });
    const bool interrupted = test::InterruptAPoll([&] { return done.load(); });
    reader.join();
    ASSERT_TRUE(interrupted);
    EXPECT_GE(stand_in::InterruptedPolls(), 1);
    EXPECT_EQ(result, 0) << "an interrupted wait is a timeout";

    const auto report = Report(7);
    stand_in::Feed(kPath, report.data(), report.size());
    ASSERT_EQ(device->Read(buf.data(), buf.size(), 5000), static_cast<int>(kHidPayloadSize));
    EXPECT_TRUE(std::equal(report.begin(), report.end(), buf.begin()));

    stand_in::Unplug(kPath);
    EXPECT_EQ(device->Read(buf.data(), buf.size(), 5000), kHidGone);
}

TEST_F(HidApiSignalTest, WriteFailuresTellGoneFromRefused) {
    const struct {
        const char* name;
        std::vector<int> errnos;  // what the attempts fail with; then the write succeeds
        int result;
        int lastError;
    } cases[] = {
        {"written", {}, static_cast<int>(kHidReportSize), 0},
        {"interrupted, then written", {EINTR, EINTR}, static_cast<int>(kHidReportSize), EINTR},
        {"timed out", {ETIMEDOUT}, kHidWriteFailed, ETIMEDOUT},
        {"stalled", {EPIPE}, kHidWriteFailed, EPIPE},
        {"unplugged", {ENODEV}, kHidGone, ENODEV},
        {"shut down", {ESHUTDOWN}, kHidGone, ESHUTDOWN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t attempt = 0;
        stand_in::SetWriteHandler([&](const std::string&, const std::uint8_t*, std::size_t n) {
            if (attempt < c.errnos.size()) {
                errno = c.errnos[attempt++];
                return -1;
            }
            return static_cast<int>(n);
        });
        std::unique_ptr<HidDevice> device = backend.Open(kPath);
        ASSERT_NE(device, nullptr);
        const std::array<std::uint8_t, kHidReportSize> report{};
        EXPECT_EQ(device->Write(report.data(), report.size()), c.result);
        EXPECT_EQ(device->LastError(), c.lastError);
    }
}

// The link keeps reading through signals and ends its reads, telling its owner once,
// only when the device hangs up.
TEST_F(HidApiSignalTest, LinkOutlivesSignalsAndTellsTheHangUpOnce) {
    test::HandOver<std::uint8_t> reports;
    std::mutex mutex;
    std::vector<unsigned> gone;
    HidOwner owner;
    owner.onReport = [&](const std::uint8_t* p, unsigned) { reports.Deliver(p[0]); };
    owner.dispatch = [&] { reports.Pump(); };
    owner.onGone = [&](unsigned generation) {
        std::lock_guard<std::mutex> lock(mutex);
        gone.push_back(generation);
    };
    auto goneSoFar = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return gone;
    };
    HidReaderLink link(backend, owner);
    link.StartHidThreads();
    ASSERT_TRUE(link.FindAndOpenReader());
    ASSERT_TRUE(link.IsOpen());

    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(test::InterruptAPoll([] { return false; })) << "signal " << i;
    }
    const auto report = Report(0x31);
    stand_in::Feed(kPath, report.data(), report.size());
    ASSERT_TRUE(reports.PumpUntil([](const std::vector<std::uint8_t>& r) { return !r.empty(); }));
    EXPECT_EQ(reports.Received(), std::vector<std::uint8_t>{0x31});
    EXPECT_TRUE(link.IsOpen());
    EXPECT_TRUE(goneSoFar().empty());

    const unsigned generation = link.LinkGeneration();
    stand_in::Unplug(kPath);
    ASSERT_TRUE(test::WaitFor([&] { return !goneSoFar().empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * HidReaderLink::kReadTimeoutMs));
    EXPECT_EQ(goneSoFar(), std::vector<unsigned>{generation});
    link.CloseHidLink();
}

}  // namespace
}  // namespace tarvik
