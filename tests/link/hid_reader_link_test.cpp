#include "link/hid_reader_link.h"

#include <gtest/gtest.h>

#include <array>

#include "tests/link/fake_hid_backend.h"
#include "tests/link/hand_over.h"

namespace tarvik {
namespace {

using test::FakeHidBackend;
using test::HandOver;
using Block = std::array<std::uint8_t, kHidReportSize>;  // 64 bytes and the zero byte
using Report = FakeHidBackend::Report;

HidDeviceInfo Iface(std::string path, std::uint16_t vid = kReaderVendorId,
                    std::uint16_t pid = kReaderProductId, std::uint16_t rel = kReaderRelease,
                    int iface = kReaderInterface) {
    return HidDeviceInfo{std::move(path), vid, pid, rel, iface};
}

const std::string kReaderPath = "/dev/hidraw4";

Report Payload(std::uint8_t seed, std::size_t size = kHidPayloadSize) {
    Report r(size);
    for (std::size_t i = 0; i < size; ++i) {
        r[i] = static_cast<std::uint8_t>(seed + i);
    }
    return r;
}

struct LinkFixture {
    FakeHidBackend backend;
    HandOver<Block> reports;
    HidReaderLink link{backend, HidOwner{[this](const std::uint8_t* p) {
                                             Block b;
                                             std::copy(p, p + kHidReportSize, b.begin());
                                             reports.Deliver(b);
                                         },
                                         [this] { reports.Pump(); }}};

    LinkFixture() {
        backend.interfaces = {Iface(kReaderPath)};
        link.StartHidThreads();
    }

    std::array<std::uint8_t, kHidReportSize> OutReport(std::uint8_t seed) {
        std::array<std::uint8_t, kHidReportSize> r{};
        for (std::size_t i = 1; i < r.size(); ++i) {
            r[i] = static_cast<std::uint8_t>(seed + i);
        }
        return r;
    }
};

TEST(HidReaderLinkTest, SearchOpensTheFirstReaderAmongDecoys) {
    LinkFixture f;
    f.backend.interfaces = {
        Iface("/dev/hidraw0", 0x046D, kReaderProductId),                   // other vendor
        Iface("/dev/hidraw1", kReaderVendorId, 0x1127),                    // other product
        Iface("/dev/hidraw2", kReaderVendorId, kReaderProductId, 0x0100),  // other release
        Iface("/dev/hidraw3", kReaderVendorId, kReaderProductId, kReaderRelease, 0),  // keyboard
        Iface("/dev/hidraw5"),                                                        // the reader
        Iface("/dev/hidraw6"),  // a second reader
    };
    EXPECT_TRUE(f.link.FindAndOpenReader());
    EXPECT_TRUE(f.link.IsOpen());
    EXPECT_EQ(f.link.DevicePath(), "/dev/hidraw5");
    for (const char* other :
         {"/dev/hidraw0", "/dev/hidraw1", "/dev/hidraw2", "/dev/hidraw3", "/dev/hidraw6"}) {
        EXPECT_EQ(f.backend.Opens(other), 0) << other;
    }
    EXPECT_EQ(f.backend.Opens("/dev/hidraw5"), 2);  // one handle for each thread
}

TEST(HidReaderLinkTest, FailedSearchKeepsTheLastExaminedPath) {
    LinkFixture f;
    f.backend.interfaces = {Iface("/dev/hidraw0", 0x1234), Iface("/dev/hidraw1", 0x4321)};
    EXPECT_TRUE(f.link.FindAndOpenReader());
    EXPECT_FALSE(f.link.IsOpen());
    EXPECT_EQ(f.link.DevicePath(), "/dev/hidraw1");
    EXPECT_TRUE(f.link.HidPathMatches("/DEV/HIDRAW1"));

    f.backend.interfaces.clear();
    EXPECT_TRUE(f.link.FindAndOpenReader());
    EXPECT_EQ(f.link.DevicePath(), "/dev/hidraw1") << "nothing examined, nothing changed";
}

TEST(HidReaderLinkTest, PathMatchingIgnoresCase) {
    LinkFixture f;
    EXPECT_FALSE(f.link.HidPathMatches("")) << "no path stored yet";
    EXPECT_FALSE(f.link.HidPathMatches(kReaderPath));
    f.backend.interfaces = {Iface("/dev/HidRaw4")};
    f.link.FindAndOpenReader();
    const struct {
        const char* path;
        bool matches;
    } cases[] = {
        {"/dev/HidRaw4", true},   {"/DEV/HIDRAW4", true}, {"/dev/hidraw4", true},
        {"/dev/hidraw40", false}, {"/dev/hidraw", false}, {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f.link.HidPathMatches(c.path), c.matches) << c.path;
    }
}

TEST(HidReaderLinkTest, InputReportsReachTheOwnerWithATrailingZero) {
    LinkFixture f;
    ASSERT_TRUE(f.link.FindAndOpenReader());
    f.backend.QueueInput(kReaderPath, Payload(1, 10));  // wrong sizes: dropped
    f.backend.QueueInput(kReaderPath, Payload(2, kHidReportSize));
    f.backend.QueueInput(kReaderPath, Payload(0x40));
    f.backend.QueueInput(kReaderPath, Payload(0x80));
    ASSERT_TRUE(f.reports.PumpUntil([](const std::vector<Block>& r) { return r.size() >= 2; }));
    const auto got = f.reports.Received();
    ASSERT_EQ(got.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        const Report expected = Payload(k == 0 ? 0x40 : 0x80);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got[k].begin()));
        EXPECT_EQ(got[k][kHidPayloadSize], 0);
    }
}

TEST(HidReaderLinkTest, OutputReportGoesOutWhole) {
    LinkFixture f;
    ASSERT_TRUE(f.link.FindAndOpenReader());
    auto report = f.OutReport(3);
    report[0] = 0x5A;  // the reader has no numbered reports: the ID always goes out as 0
    ASSERT_TRUE(f.link.WriteHidReport(report.data()));
    ASSERT_TRUE(test::WaitFor([&] { return !f.link.WriteBusy(); }));
    const auto written = f.backend.Written(kReaderPath);
    ASSERT_EQ(written.size(), 1u);
    report[0] = 0;
    EXPECT_EQ(written[0], Report(report.begin(), report.end()));
}

TEST(HidReaderLinkTest, WriteIsRefusedWhenClosedOrBusyAndNeverSentLater) {
    LinkFixture f;
    const auto first = f.OutReport(1);
    const auto second = f.OutReport(2);
    EXPECT_FALSE(f.link.WriteHidReport(first.data())) << "not open";

    ASSERT_TRUE(f.link.FindAndOpenReader());
    f.backend.HoldWrites(true);
    ASSERT_TRUE(f.link.WriteHidReport(first.data()));
    ASSERT_TRUE(f.backend.WaitForWriteStarted());
    EXPECT_TRUE(f.link.WriteBusy());
    EXPECT_FALSE(f.link.WriteHidReport(second.data())) << "a write is in flight";
    f.backend.HoldWrites(false);
    ASSERT_TRUE(test::WaitFor([&] { return !f.link.WriteBusy(); }));
    EXPECT_EQ(f.backend.Written(kReaderPath).size(), 1u);

    f.link.CloseHidLink();
    EXPECT_FALSE(f.link.WriteHidReport(second.data())) << "closed";
    EXPECT_EQ(f.backend.Written(kReaderPath).size(), 1u);
}

TEST(HidReaderLinkTest, NoCompletionIsLostOverManyWrites) {
    LinkFixture f;
    ASSERT_TRUE(f.link.FindAndOpenReader());
    constexpr int kWrites = 2000;
    for (int i = 0; i < kWrites; ++i) {
        const auto report = f.OutReport(static_cast<std::uint8_t>(i));
        // Each write is accepted as soon as the previous one has completed; a lost
        // completion would leave the link busy for good and this would time out.
        ASSERT_TRUE(test::WaitFor([&] { return f.link.WriteHidReport(report.data()); }))
            << "write " << i;
    }
    ASSERT_TRUE(test::WaitFor([&] { return !f.link.WriteBusy(); }));
    const auto written = f.backend.Written(kReaderPath);
    ASSERT_EQ(written.size(), static_cast<std::size_t>(kWrites));
    for (int i = 0; i < kWrites; ++i) {
        ASSERT_EQ(written[i][1], static_cast<std::uint8_t>(i + 1)) << i;
    }
}

TEST(HidReaderLinkTest, RemovalDuringAReadEndsTheReadsUntilTheNextSearch) {
    LinkFixture f;
    ASSERT_TRUE(f.link.FindAndOpenReader());
    f.backend.Remove(kReaderPath);
    ASSERT_TRUE(test::WaitFor([&] { return f.backend.FailedReads() >= 1; }));
    // A reader retrying a gone device would pile up failed reads in this window.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * HidReaderLink::kReadTimeoutMs));
    EXPECT_EQ(f.backend.FailedReads(), 1);
    EXPECT_TRUE(f.link.IsOpen()) << "the removal event, not the reader, closes the link";

    f.link.CloseHidLink();
    EXPECT_FALSE(f.link.IsOpen());
    EXPECT_EQ(f.backend.LiveHandles(), 0);

    f.backend.Reattach(kReaderPath);
    ASSERT_TRUE(f.link.FindAndOpenReader());
    f.backend.QueueInput(kReaderPath, Payload(9));
    EXPECT_TRUE(f.reports.PumpUntil([](const std::vector<Block>& r) { return r.size() == 1; }));
}

TEST(HidReaderLinkTest, NewSearchClosesTheOldHandlesNeverDuringARead) {
    LinkFixture f;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(f.link.FindAndOpenReader());
        ASSERT_TRUE(f.link.IsOpen());
        EXPECT_EQ(f.backend.LiveHandles(), 2) << "search " << i;
        ASSERT_TRUE(f.backend.WaitForReadInProgress());
    }
    f.link.CloseHidLink();
    EXPECT_EQ(f.backend.LiveHandles(), 0);
    EXPECT_EQ(f.backend.ClosedDuringRead(), 0);

    // Reports still flow after all that reopening.
    ASSERT_TRUE(f.link.FindAndOpenReader());
    f.backend.QueueInput(kReaderPath, Payload(2));
    EXPECT_TRUE(f.reports.PumpUntil([](const std::vector<Block>& r) { return r.size() == 1; }));
}

TEST(HidReaderLinkTest, FailedOpensLeaveTheLinkOpenButMute) {
    LinkFixture f;
    f.backend.FailOpens(true);
    ASSERT_TRUE(f.link.FindAndOpenReader());
    EXPECT_TRUE(f.link.IsOpen());
    const auto report = f.OutReport(0);
    EXPECT_FALSE(f.link.WriteHidReport(report.data()));
    f.link.CloseHidLink();
}

TEST(HidReaderLinkTest, DestructionWhileAReportIsBeingHandedOverCompletes) {
    FakeHidBackend backend;
    backend.interfaces = {Iface(kReaderPath)};
    HandOver<int> reports;
    auto link = std::make_unique<HidReaderLink>(
        backend,
        HidOwner{[&](const std::uint8_t* p) { reports.Deliver(p[0]); }, [&] { reports.Pump(); }});
    link->StartHidThreads();
    ASSERT_TRUE(link->FindAndOpenReader());
    backend.QueueInput(kReaderPath, Payload(5));
    ASSERT_TRUE(reports.WaitForBlockedWorker());
    link.reset();  // joins the reader thread while it waits for the UI thread
    EXPECT_EQ(reports.Received(), std::vector<int>{5});
    EXPECT_EQ(backend.LiveHandles(), 0);
}

}  // namespace
}  // namespace tarvik
