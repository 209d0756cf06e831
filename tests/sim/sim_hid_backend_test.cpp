#include "sim/sim_hid_backend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "protocol/frames.h"
#include "sim_test_util.h"
#include "tests/support/deadline.h"

namespace tarvik::sim {
namespace {

using test::Bytes;
using test::Frames;

constexpr const char* kReader = SimHidBackend::kDefaultReaderPath;

HidDeviceInfo Info(const char* path, std::uint16_t vendor, std::uint16_t release, int iface) {
    HidDeviceInfo i = SimHidBackend::ReaderInfo(path);
    i.vendorId = vendor;
    i.releaseNumber = release;
    i.interfaceNumber = iface;
    return i;
}

// A 65-byte output report as the host writes it: ID 0, the frame, stale bytes behind it.
std::vector<std::uint8_t> Report(const DeviceFrame& frame, std::uint8_t stale = 0xAA) {
    std::vector<std::uint8_t> r(kHidReportSize, stale);
    r[0] = 0;
    std::copy(frame.begin(), frame.end(), r.begin() + 1);
    return r;
}

std::vector<std::vector<std::uint8_t>> ReadAll(HidDevice& dev) {
    std::vector<std::vector<std::uint8_t>> reports;
    std::uint8_t buf[kHidPayloadSize];
    int n;
    while ((n = dev.Read(buf, sizeof buf, 0)) > 0) {
        reports.emplace_back(buf, buf + n);
    }
    return reports;
}

TEST(SimHidBackend, EnumeratesInOrderAndOpensOnlyWhatIsThere) {
    SimHidBackend hid;
    hid.AddInterface(Info("/dev/hidraw-sim9", kReaderVendorId, kReaderRelease, 0), false);
    hid.AddInterface(Info("/dev/hidraw-sim8", kReaderVendorId, 0x0100, 1), false);
    hid.AddInterface(Info("/dev/hidraw-sim7", 0x1234, kReaderRelease, 1), false);
    hid.AddReader();
    hid.AddReader("/dev/hidraw-sim1");

    const auto list = hid.Enumerate();
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].interfaceNumber, 0);
    EXPECT_EQ(list[1].releaseNumber, 0x0100);
    EXPECT_EQ(list[2].vendorId, 0x1234);
    EXPECT_EQ(list[3].path, kReader);
    EXPECT_EQ(list[3].vendorId, kReaderVendorId);
    EXPECT_EQ(list[3].productId, kReaderProductId);
    EXPECT_EQ(list[3].releaseNumber, kReaderRelease);
    EXPECT_EQ(list[3].interfaceNumber, kReaderInterface);
    EXPECT_EQ(list[4].path, "/dev/hidraw-sim1");

    EXPECT_EQ(hid.Open("/dev/hidraw-nope"), nullptr);
    auto decoy = hid.Open("/dev/hidraw-sim9");
    ASSERT_NE(decoy, nullptr);
    const auto probe = Report(ReadConfigFrame());
    EXPECT_EQ(decoy->Write(probe.data(), probe.size()), 65);
    std::uint8_t buf[64];
    EXPECT_EQ(decoy->Read(buf, sizeof buf, 0), 0);  // a decoy never answers
}

TEST(SimHidBackend, ReportsCarryFramesAndCardText) {
    SimHidBackend hid;
    hid.AddReader();
    auto dev = hid.Open(kReader);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(hid.OpenCount(kReader), 1);

    // The stale 0xAA bytes behind the frame are no second frame.
    const auto hb = Report(HeartbeatFrame());
    ASSERT_EQ(dev->Write(hb.data(), hb.size()), 65);
    auto reports = ReadAll(*dev);
    ASSERT_EQ(reports.size(), 1u);
    std::vector<std::uint8_t> expected(64, 0);
    const auto reply = Bytes(HeartbeatFrame());
    std::copy(reply.begin(), reply.end(), expected.begin());
    EXPECT_EQ(reports[0], expected);

    // 159 bytes: two full reports and one padded; the host parses them as one frame.
    const auto rc = Report(ReadConfigFrame());
    ASSERT_EQ(dev->Write(rc.data(), rc.size()), 65);
    reports = ReadAll(*dev);
    ASSERT_EQ(reports.size(), 3u);
    Frames frames;
    for (const auto& r : reports) {
        frames.Feed(r);
    }
    ASSERT_EQ(frames.records.size(), 1u);
    EXPECT_EQ(frames.records[0].length, 155);

    const std::string card(70, '5');
    hid.WithModel(kReader, [&](ReaderModel& m) { m.Swipe(card, false); });
    reports = ReadAll(*dev);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(std::string(reports[0].begin(), reports[0].end()), card.substr(0, 64));
    EXPECT_EQ(std::string(reports[1].begin(), reports[1].begin() + 6), card.substr(64));
    EXPECT_EQ(reports[1][6], 0);

    dev.reset();
    EXPECT_EQ(hid.OpenCount(kReader), 0);
}

TEST(SimHidBackend, DetachEndsABlockedReadAndReportsItsEvents) {
    SimHidBackend hid;
    hid.AddReader();
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<DeviceEvent, std::string>> events;
    hid.StartWatching([&](DeviceEvent e, const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex);
        events.emplace_back(e, path);
        cv.notify_all();
    });

    auto dev = hid.Open(kReader);
    ASSERT_NE(dev, nullptr);
    int result = 0;
    tarvik::test::WatchedThread reader([&] {
        std::uint8_t buf[64];
        result = dev->Read(buf, sizeof buf, -1);
    });
    ASSERT_TRUE(hid.Detach(kReader));
    reader.Join();
    EXPECT_EQ(result, -1);
    const auto hb = Report(HeartbeatFrame());
    EXPECT_EQ(dev->Write(hb.data(), hb.size()), -1);
    EXPECT_TRUE(hid.Enumerate().empty());
    EXPECT_EQ(hid.Open(kReader), nullptr);
    EXPECT_FALSE(hid.Detach(kReader));

    ASSERT_TRUE(hid.Attach(kReader));
    EXPECT_EQ(hid.Enumerate().size(), 1u);
    auto again = hid.Open(kReader);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->Write(hb.data(), hb.size()), 65);
    std::uint8_t buf[64];
    EXPECT_EQ(again->Read(buf, sizeof buf, 10000), 64);
    EXPECT_EQ(dev->Read(buf, sizeof buf, 0), -1);  // the old handle stays dead

    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return events.size() >= 2; }));
    EXPECT_EQ(events[0], std::make_pair(DeviceEvent::Removal, std::string(kReader)));
    EXPECT_EQ(events[1], std::make_pair(DeviceEvent::Arrival, std::string(kReader)));
    lock.unlock();
    hid.StopWatching();
}

TEST(SimHidBackend, ConcurrentUseFromSeveralThreads) {
    SimHidBackend hid;
    hid.AddReader();
    hid.AddReader("/dev/hidraw-sim1");
    hid.StartWatching([](DeviceEvent, const std::string&) {});
    auto dev = hid.Open(kReader);
    ASSERT_NE(dev, nullptr);
    // Two reports a round: at most 64 may wait unread before the oldest is dropped.
    constexpr int kRounds = 30;

    tarvik::test::WatchedThread swiper([&] {
        for (int i = 0; i < kRounds; ++i) {
            hid.WithModel(kReader, [](ReaderModel& m) { m.Swipe(";1?", true); });
        }
    });
    tarvik::test::WatchedThread plugger([&] {
        for (int i = 0; i < kRounds; ++i) {
            hid.Detach("/dev/hidraw-sim1");
            hid.Enumerate();
            hid.Attach("/dev/hidraw-sim1");
        }
    });
    Frames frames;
    tarvik::test::WatchedThread reader([&] {
        std::uint8_t buf[64];
        while (frames.records.size() < 2 * kRounds) {
            const int n = dev->Read(buf, sizeof buf, 10000);
            if (n <= 0) {
                break;
            }
            frames.Feed(buf, static_cast<std::size_t>(n));
        }
    });
    const auto hb = Report(HeartbeatFrame());
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_EQ(dev->Write(hb.data(), hb.size()), 65);
    }
    swiper.Join();
    plugger.Join();
    reader.Join();
    EXPECT_EQ(frames.records.size(), 2u * kRounds);
    hid.StopWatching();
}

// Stream mode: what the reader sends back to back shares reports. Card text and the
// frame after it sit in one report, and the frame's bytes run on into the next.
TEST(SimHidBackend, StreamModeCutsOneByteStreamIntoReports) {
    SimHidBackend hid;
    hid.AddReader();
    SimHidBackend::ReportShape shape;
    shape.stream = true;
    shape.minHoldMs = shape.maxHoldMs = 200;  // long enough to keep the text for the frame
    ASSERT_TRUE(hid.SetReportShape(kReader, shape));
    auto dev = hid.Open(kReader);
    ASSERT_NE(dev, nullptr);

    const std::string text(40, '7');
    hid.WithModel(kReader, [&](ReaderModel& m) {
        m.Swipe(text, false);
        m.Swipe(";1234567890123456789012345678901234567890?", true);
    });
    std::vector<std::uint8_t> stream;
    std::uint8_t buf[kHidPayloadSize];
    for (int i = 0; i < 2; ++i) {
        // The second report is the part-filled last one: it comes once its hold is over.
        ASSERT_EQ(dev->Read(buf, sizeof buf, 5000), 64) << "report " << i;
        stream.insert(stream.end(), buf, buf + 64);
    }
    EXPECT_EQ(std::string(stream.begin(), stream.begin() + 40), text);
    EXPECT_EQ(stream[40], 0xAA);  // the frame starts in the middle of the first report
    Frames frames;
    frames.Feed(std::vector<std::uint8_t>(stream.begin() + 40, stream.end()));
    ASSERT_EQ(frames.records.size(), 1u);
    EXPECT_EQ(frames.records[0].command, CMD_CARD_DATA);
    EXPECT_EQ(dev->Read(buf, sizeof buf, 0), 0);
}

// Holds drawn from the seed: the same seed cuts the same stream the same way.
TEST(SimHidBackend, StreamModeRepeatsItselfForTheSameSeed) {
    auto run = [](std::uint32_t seed) {
        SimHidBackend hid;
        hid.AddReader();
        SimHidBackend::ReportShape shape;
        shape.stream = true;
        shape.seed = seed;
        shape.minHoldMs = 0;
        shape.maxHoldMs = 1;  // 0 (the report goes at once) or 1 ms
        hid.SetReportShape(kReader, shape);
        auto dev = hid.Open(kReader);
        // Pieces sent in one go: a hold of 0 sends the part-filled report at once, a
        // hold of 1 ms lets the next piece fill it up.
        hid.WithModel(kReader, [&](ReaderModel& m) {
            for (int i = 0; i < 20; ++i) {
                m.Swipe(std::string(1 + i, 'x'), false);
            }
        });
        std::vector<std::vector<std::uint8_t>> reports;
        std::uint8_t buf[kHidPayloadSize];
        while (dev->Read(buf, sizeof buf, 100) > 0) {
            reports.emplace_back(buf, buf + kHidPayloadSize);
        }
        return reports;
    };
    const auto a = run(7);
    EXPECT_EQ(a, run(7));
    EXPECT_NE(a, run(8));
}

// Like hidraw: a handle that never reads keeps the 64 newest reports, and a handle
// opened for writing only keeps none, however long the reader talks.
TEST(SimHidBackend, UnreadReportsStayBounded) {
    SimHidBackend hid;
    hid.AddReader();
    auto idle = hid.Open(kReader);
    auto writer = hid.OpenForWriting(kReader);
    ASSERT_NE(idle, nullptr);
    ASSERT_NE(writer, nullptr);
    hid.WithModel(kReader, [](ReaderModel& m) {
        for (int i = 0; i < 10000; ++i) {
            m.Swipe(std::to_string(i), false);
        }
    });
    EXPECT_EQ(hid.QueuedReports(kReader), SimHidBackend::kMaxQueuedReports);
    std::uint8_t buf[kHidPayloadSize];
    EXPECT_EQ(writer->Read(buf, sizeof buf, 0), -1);

    // The oldest were dropped: the 64 newest are left, in order.
    const auto kept = ReadAll(*idle);
    ASSERT_EQ(kept.size(), SimHidBackend::kMaxQueuedReports);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.front().data())), "9936");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.back().data())), "9999");

    // The write-only handle still writes; the answer goes to the reading one alone.
    const auto hb = Report(HeartbeatFrame());
    EXPECT_EQ(writer->Write(hb.data(), hb.size()), 65);
    EXPECT_EQ(hid.QueuedReports(kReader), 1u);
}

}  // namespace
}  // namespace tarvik::sim
