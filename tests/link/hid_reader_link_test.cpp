/*
 * Tests HidReaderLink against a fake HID backend. It covers finding the reader among enumerated
 * interfaces, handing input reports to an owner on a simulated UI thread, sending one output
 * report at a time, and closing handles without closing one that a read or write is still inside.
 * LinkFixture wires the owner's report and dispatch callbacks to a HandOver that the link's
 * threads deliver into and the test pumps. It wires the removal and error callbacks to an
 * OwnerRecord locked by its mutex, because they arrive from the link's threads. Every fixture
 * starts the link's threads before a test calls FindAndOpenReader. Generation numbers tie reports
 * and removal notices to the link that produced them.
 */
#include "link/hid_reader_link.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/link/fake_hid_backend.h"
#include "tests/link/hand_over.h"

namespace tarvik {
namespace {

using test::FakeHidBackend;
using test::HandOver;
using Block = std::array<std::uint8_t, kHidReportSize>;  // 64 bytes and the zero byte
using Report = FakeHidBackend::Report;

// Every field defaults to the reader's, so a decoy changes only the one field that makes it fail
// to match.
HidDeviceInfo Iface(std::string path, std::uint16_t vid = kReaderVendorId,
                    std::uint16_t pid = kReaderProductId, std::uint16_t rel = kReaderRelease,
                    int iface = kReaderInterface) {
    return HidDeviceInfo{std::move(path), vid, pid, rel, iface};
}

const std::string kReaderPath = "/dev/hidraw4";

// Bytes count up from seed and wrap modulo 256, e.g. Payload(0x40) is 0x40, 0x41, and so on; the
// default size is the one the link passes on, as the input test shows.
Report Payload(std::uint8_t seed, std::size_t size = kHidPayloadSize) {
    Report r(size);
    for (std::size_t i = 0; i < size; ++i) {
        r[i] = static_cast<std::uint8_t>(seed + i);
    }
    return r;
}

// What the link told its owner besides reports; filled from the link's threads.
struct OwnerRecord {
    // Guards all three vectors; each getter returns a copy taken under it, so the test can read
    // while the link's threads append.
    std::mutex mutex;
    std::vector<unsigned> gone;       // generations of links whose reads failed
    std::vector<std::string> errors;  // "Application Error" texts
    // The generation handed with each report, in the order onReport ran.
    std::vector<unsigned> reportGenerations;

    std::vector<unsigned> Gone() {
        std::lock_guard<std::mutex> lock(mutex);
        return gone;
    }
    std::vector<std::string> Errors() {
        std::lock_guard<std::mutex> lock(mutex);
        return errors;
    }
    std::vector<unsigned> ReportGenerations() {
        std::lock_guard<std::mutex> lock(mutex);
        return reportGenerations;
    }
};

// Byte 0 stays zero as the report ID and byte i is seed + i, so byte 1 is seed + 1, which the
// many-writes test checks.
std::array<std::uint8_t, kHidReportSize> OutReportOf(std::uint8_t seed) {
    std::array<std::uint8_t, kHidReportSize> r{};
    for (std::size_t i = 1; i < r.size(); ++i) {
        r[i] = static_cast<std::uint8_t>(seed + i);
    }
    return r;
}

// Member order matters: backend, reports and told are built before link, which takes the backend
// and callbacks capturing this. Being destroyed after link, they outlive its threads.
struct LinkFixture {
    FakeHidBackend backend;
    HandOver<Block> reports;
    OwnerRecord told;
    HidReaderLink link{backend, Owner()};

    HidOwner Owner() {
        HidOwner owner;
        // Records the generation first, then copies kHidReportSize bytes, the payload plus its
        // trailing zero, and delivers them through the hand-over.
        owner.onReport = [this](const std::uint8_t* p, unsigned generation) {
            {
                std::lock_guard<std::mutex> lock(told.mutex);
                told.reportGenerations.push_back(generation);
            }
            Block b;
            std::copy(p, p + kHidReportSize, b.begin());
            reports.Deliver(b);
        };
        // The link's dispatch request runs the hand-over's pump, standing in for the UI thread's
        // event loop.
        owner.dispatch = [this] { reports.Pump(); };
        owner.onGone = [this](unsigned generation) {
            std::lock_guard<std::mutex> lock(told.mutex);
            told.gone.push_back(generation);
        };
        // The first argument is dropped; tests compare only the text.
        owner.onError = [this](unsigned, const std::string& text) {
            std::lock_guard<std::mutex> lock(told.mutex);
            told.errors.push_back(text);
        };
        return owner;
    }

    // Tests that don't replace the list find a single reader at kReaderPath.
    LinkFixture() {
        backend.interfaces = {Iface(kReaderPath)};
        link.StartHidThreads();
    }

    std::array<std::uint8_t, kHidReportSize> OutReport(std::uint8_t seed) {
        return OutReportOf(seed);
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
    // An interface must match vendor, product, release and interface number; the first match wins
    // and later ones are never opened.
    EXPECT_TRUE(f.link.FindAndOpenReader());
    EXPECT_TRUE(f.link.IsOpen());
    EXPECT_EQ(f.link.DevicePath(), "/dev/hidraw5");
    for (const char* other :
         {"/dev/hidraw0", "/dev/hidraw1", "/dev/hidraw2", "/dev/hidraw3", "/dev/hidraw6"}) {
        EXPECT_EQ(f.backend.Opens(other), 0) << other;
    }
    // The link opens the reader twice, once for reading and once for writing.
    EXPECT_EQ(f.backend.Opens("/dev/hidraw5"), 2);  // one handle for each thread
}

TEST(HidReaderLinkTest, FailedSearchKeepsTheLastExaminedPath) {
    LinkFixture f;
    f.backend.interfaces = {Iface("/dev/hidraw0", 0x1234), Iface("/dev/hidraw1", 0x4321)};
    // With this owner the call returns true though nothing matched; IsOpen, not the return value,
    // tells whether a reader was opened.
    EXPECT_TRUE(f.link.FindAndOpenReader());
    EXPECT_FALSE(f.link.IsOpen());
    // The path of the last interface examined is kept even without a match, so path matching still
    // works on it.
    EXPECT_EQ(f.link.DevicePath(), "/dev/hidraw1");
    EXPECT_TRUE(f.link.HidPathMatches("/DEV/HIDRAW1"));

    // An empty list examines nothing, so the stored path survives.
    f.backend.interfaces.clear();
    EXPECT_TRUE(f.link.FindAndOpenReader());
    EXPECT_EQ(f.link.DevicePath(), "/dev/hidraw1") << "nothing examined, nothing changed";
}

TEST(HidReaderLinkTest, PathMatchingIgnoresCase) {
    LinkFixture f;
    EXPECT_FALSE(f.link.HidPathMatches("")) << "no path stored yet";
    // The fixture's default path does not match until a search has stored it.
    EXPECT_FALSE(f.link.HidPathMatches(kReaderPath));
    // The stored path is in mixed case, so each query below tests case folding.
    f.backend.interfaces = {Iface("/dev/HidRaw4")};
    f.link.FindAndOpenReader();
    const struct {
        const char* path;
        bool matches;
    } cases[] = {
        {"/dev/HidRaw4", true},   {"/DEV/HIDRAW4", true}, {"/dev/hidraw4", true},
        {"/dev/hidraw40", false}, {"/dev/hidraw", false}, {"", false},
    };
    // Whole paths are compared, so the longer hidraw40 and the shorter hidraw both fail.
    for (const auto& c : cases) {
        EXPECT_EQ(f.link.HidPathMatches(c.path), c.matches) << c.path;
    }
}

TEST(HidReaderLinkTest, InputReportsReachTheOwnerWithATrailingZero) {
    LinkFixture f;
    ASSERT_TRUE(f.link.FindAndOpenReader());
    // Only reads of kHidPayloadSize bytes reach the owner, so the first two received are the 0x40
    // and 0x80 payloads.
    f.backend.QueueInput(kReaderPath, Payload(1, 10));  // wrong sizes: dropped
    f.backend.QueueInput(kReaderPath, Payload(2, kHidReportSize));
    f.backend.QueueInput(kReaderPath, Payload(0x40));
    f.backend.QueueInput(kReaderPath, Payload(0x80));
    // PumpUntil runs the hand-over on this thread, which the reader thread needs before it can
    // deliver the next report.
    ASSERT_TRUE(f.reports.PumpUntil([](const std::vector<Block>& r) { return r.size() >= 2; }));
    const auto got = f.reports.Received();
    ASSERT_EQ(got.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        const Report expected = Payload(k == 0 ? 0x40 : 0x80);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got[k].begin()));
        // The byte after the payload, at index kHidPayloadSize, is always zero.
        EXPECT_EQ(got[k][kHidPayloadSize], 0);
    }
}

TEST(HidReaderLinkTest, OutputReportGoesOutWhole) {
    LinkFixture f;
    ASSERT_TRUE(f.link.FindAndOpenReader());
    auto report = f.OutReport(3);
    report[0] = 0x5A;  // the reader has no numbered reports: the ID always goes out as 0
    ASSERT_TRUE(f.link.WriteHidReport(report.data()));
    // The write completes on the write thread, so the backend is read only once the link is no
    // longer busy.
    ASSERT_TRUE(test::WaitFor([&] { return !f.link.WriteBusy(); }));
    const auto written = f.backend.Written(kReaderPath);
    ASSERT_EQ(written.size(), 1u);
    // What went out is all kHidReportSize bytes with byte 0 zeroed and the rest unchanged.
    report[0] = 0;
    EXPECT_EQ(written[0], Report(report.begin(), report.end()));
}

TEST(HidReaderLinkTest, WriteIsRefusedWhenClosedOrBusyAndNeverSentLater) {
    LinkFixture f;
    const auto first = f.OutReport(1);
    const auto second = f.OutReport(2);
    EXPECT_FALSE(f.link.WriteHidReport(first.data())) << "not open";

    ASSERT_TRUE(f.link.FindAndOpenReader());
    // A held write keeps the link busy, so the second report is refused outright. The counts after
    // release and after close show a refused report is never queued.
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
        // The seed wraps, so byte 1 is (i + 1) modulo 256, e.g. i = 255 gives 0, matching the cast
        // in the check below.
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
    const unsigned generation = f.link.LinkGeneration();
    // Removing the device makes the read in progress fail.
    f.backend.Remove(kReaderPath);
    ASSERT_TRUE(test::WaitFor([&] { return f.backend.FailedReads() >= 1; }));
    // A reader retrying a gone device would pile up failed reads in this window.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * HidReaderLink::kReadTimeoutMs));
    // Exactly one failed read: after the failure the reader thread stops reading the gone device
    // rather than retrying.
    EXPECT_EQ(f.backend.FailedReads(), 1);
    EXPECT_EQ(f.told.Gone(), std::vector<unsigned>{generation}) << "told once, with its link";
    EXPECT_TRUE(f.link.IsOpen()) << "the owner, told, closes the link";

    f.link.CloseHidLink();
    EXPECT_FALSE(f.link.IsOpen());
    // Closing releases both handles, the reading one and the writing one.
    EXPECT_EQ(f.backend.LiveHandles(), 0);

    // Once reattached, a fresh search resumes reading and delivering.
    f.backend.Reattach(kReaderPath);
    ASSERT_TRUE(f.link.FindAndOpenReader());
    f.backend.QueueInput(kReaderPath, Payload(9));
    EXPECT_TRUE(f.reports.PumpUntil([](const std::vector<Block>& r) { return r.size() == 1; }));
}

TEST(HidReaderLinkTest, NewSearchClosesTheOldHandlesNeverDuringARead) {
    LinkFixture f;
    // Five searches with no close between them; each replaces the previous link's two handles.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(f.link.FindAndOpenReader());
        ASSERT_TRUE(f.link.IsOpen());
        // The handle in a read is closed by the reader thread once the read returns.
        EXPECT_TRUE(test::WaitFor([&] { return f.backend.LiveHandles() == 2; })) << "search " << i;
        // Waiting for the new link's read makes the next search overlap a blocked read.
        ASSERT_TRUE(f.backend.WaitForReadInProgress());
    }
    f.link.CloseHidLink();
    EXPECT_TRUE(test::WaitFor([&] { return f.backend.LiveHandles() == 0; }));
    // Across all searches, no handle was closed while a read was inside it.
    EXPECT_EQ(f.backend.ClosedDuringRead(), 0);

    // Reports still flow after all that reopening.
    ASSERT_TRUE(f.link.FindAndOpenReader());
    f.backend.QueueInput(kReaderPath, Payload(2));
    EXPECT_TRUE(f.reports.PumpUntil([](const std::vector<Block>& r) { return r.size() == 1; }));
}

TEST(HidReaderLinkTest, ReportsCarryTheGenerationOfTheLinkThatReadThem) {
    LinkFixture f;
    // The generation changes on each search and again on close, so a report from an older link can
    // be told apart.
    const unsigned closed = f.link.LinkGeneration();
    ASSERT_TRUE(f.link.FindAndOpenReader());
    const unsigned first = f.link.LinkGeneration();
    EXPECT_NE(first, closed);
    f.backend.QueueInput(kReaderPath, Payload(1));
    ASSERT_TRUE(f.reports.PumpUntil([](const std::vector<Block>& r) { return r.size() == 1; }));

    ASSERT_TRUE(f.link.FindAndOpenReader());
    const unsigned second = f.link.LinkGeneration();
    EXPECT_NE(second, first);
    f.backend.QueueInput(kReaderPath, Payload(2));
    ASSERT_TRUE(f.reports.PumpUntil([](const std::vector<Block>& r) { return r.size() == 2; }));
    EXPECT_EQ(f.told.ReportGenerations(), (std::vector<unsigned>{first, second}));

    f.link.CloseHidLink();
    EXPECT_NE(f.link.LinkGeneration(), second);
}

// A reader that does not take output reports holds each write until the kernel gives up.
// Closing or searching again must not wait for that: the write thread closes its handle
// once the write returns, never while it is inside it.
TEST(HidReaderLinkTest, CloseAndSearchDoNotWaitForABlockedWrite) {
    // The fake write blocks this long, standing in for a reader that holds writes.
    constexpr auto kWriteBlocks = std::chrono::seconds(2);
    // Far below the blocked write; the close itself waits at most for one read.
    constexpr auto kBound = std::chrono::milliseconds(1000);
    // The bound must exceed one read timeout, since closing may wait for a blocked read to return.
    static_assert(std::chrono::milliseconds(HidReaderLink::kReadTimeoutMs) < kBound);
    const auto first = OutReportOf(1);
    const auto second = OutReportOf(2);

    const struct {
        const char* name;
        bool searchAgain;
    } cases[] = {{"close", false}, {"new search", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkFixture f;
        f.backend.SetWriteDelay(kWriteBlocks);
        ASSERT_TRUE(f.link.FindAndOpenReader());
        // A read is in progress too, so the close or search has both a blocked read and a blocked
        // write to deal with.
        ASSERT_TRUE(f.backend.WaitForReadInProgress());
        ASSERT_TRUE(f.link.WriteHidReport(first.data()));
        ASSERT_TRUE(f.backend.WaitForWriteStarted());

        const auto start = std::chrono::steady_clock::now();
        if (c.searchAgain) {
            ASSERT_TRUE(f.link.FindAndOpenReader());
        } else {
            f.link.CloseHidLink();
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_LT(waited, kBound);
        EXPECT_EQ(f.link.IsOpen(), c.searchAgain);
        // Neither close nor search waited for the write, which is still inside the backend.
        EXPECT_EQ(f.backend.WritesInProgress(), 1) << "the write is still in flight";
        // The read handle goes within one read timeout; the one in the write stays open
        // until the write returns.
        EXPECT_TRUE(
            test::WaitFor([&] { return f.backend.LiveHandles() == (c.searchAgain ? 3 : 1); }));
        EXPECT_EQ(f.backend.WritesInProgress(), 1);

        if (c.searchAgain) {
            // The new link takes a report at once; it goes out after the old write.
            f.backend.SetWriteDelay(std::chrono::milliseconds(0));
            EXPECT_TRUE(f.link.WriteHidReport(second.data()));
        }
        // Once the two-second write returns, its handle closes, leaving 2 or 0; the 10 s wait
        // covers the delay.
        ASSERT_TRUE(
            test::WaitFor([&] { return f.backend.LiveHandles() == (c.searchAgain ? 2 : 0); },
                          std::chrono::seconds(10)));
        EXPECT_EQ(f.backend.ClosedDuringWrite(), 0);
        if (c.searchAgain) {
            ASSERT_TRUE(test::WaitFor([&] { return !f.link.WriteBusy(); }));
            ASSERT_EQ(f.backend.Written(kReaderPath).size(), 2u);
            EXPECT_EQ(f.backend.Written(kReaderPath)[1][1], second[1]);
        }
        // Cutting a blocked write short is not reported as an error in either case.
        EXPECT_TRUE(f.told.Errors().empty());
    }
}

TEST(HidReaderLinkTest, AFailedWriteIsReportedOncePerLink) {
    LinkFixture f;
    // The path ends in 7, which the error text shows as "Port: 7".
    f.backend.interfaces = {Iface("/dev/hidraw7")};
    f.backend.FailWrites(ETIMEDOUT);
    const auto report = OutReportOf(1);
    // Three failing writes per link yield one error each time, so two searches give two errors.
    for (int search = 0; search < 2; ++search) {
        ASSERT_TRUE(f.link.FindAndOpenReader());
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(test::WaitFor([&] { return f.link.WriteHidReport(report.data()); }));
        }
        ASSERT_TRUE(test::WaitFor([&] { return !f.link.WriteBusy(); }));
        ASSERT_TRUE(test::WaitFor([&] { return f.told.Errors().size() == search + 1u; }));
    }
    // The same layout ComposePortError builds, naming WriteFile() and the system's text for
    // ETIMEDOUT.
    const std::string expected = "WARNING:  WriteFile() Failed with the following error: \n" +
                                 std::generic_category().message(ETIMEDOUT) + "\nPort: 7\n";
    EXPECT_EQ(f.told.Errors(), (std::vector<std::string>{expected, expected}));

    // A device that is gone is the removal's business, not an error box.
    f.backend.FailWrites(0);
    f.backend.Remove("/dev/hidraw7");
    ASSERT_TRUE(f.link.WriteHidReport(report.data()));
    ASSERT_TRUE(test::WaitFor([&] { return !f.link.WriteBusy(); }));
    // After removal the failed write adds nothing to the two errors.
    EXPECT_EQ(f.told.Errors().size(), 2u);
    f.link.CloseHidLink();
}

TEST(HidReaderLinkTest, FailedOpensLeaveTheLinkOpenButMute) {
    LinkFixture f;
    // Opens fail with no errno given: the link counts as open, OpenError stays 0, and writes are
    // refused.
    f.backend.FailOpens(true);
    ASSERT_TRUE(f.link.FindAndOpenReader());
    EXPECT_TRUE(f.link.IsOpen());
    EXPECT_EQ(f.link.OpenError(), 0);
    const auto report = f.OutReport(0);
    EXPECT_FALSE(f.link.WriteHidReport(report.data()));
    f.link.CloseHidLink();
}

TEST(HidReaderLinkTest, AReaderThisUserMayNotOpenLeavesTheLinkClosedAndSaysWhy) {
    LinkFixture f;
    // Permission refusals leave the link closed, with the errno in OpenError.
    for (int refusal : {EACCES, EPERM}) {
        f.backend.FailOpens(true, refusal);
        ASSERT_TRUE(f.link.FindAndOpenReader());
        EXPECT_FALSE(f.link.IsOpen());
        EXPECT_EQ(f.link.OpenError(), refusal);
        // The path is still stored, so hotplug events for it are recognised.
        EXPECT_TRUE(f.link.HidPathMatches(kReaderPath)) << "its arrival and removal still count";
    }
    // A later successful search opens the link and clears OpenError.
    f.backend.FailOpens(false);
    ASSERT_TRUE(f.link.FindAndOpenReader());
    EXPECT_TRUE(f.link.IsOpen());
    EXPECT_EQ(f.link.OpenError(), 0);
}

TEST(HidReaderLinkTest, ALinkKnowsWhichDeviceEventsCameBeforeIt) {
    LinkFixture f;
    // Zero before any search.
    EXPECT_EQ(f.link.OpenedAtSequence(), 0u);
    f.backend.SetEventSequence(41);
    ASSERT_TRUE(f.link.FindAndOpenReader());
    // Changing the sequence after a search leaves the stored value alone; the next search picks up
    // 57.
    f.backend.SetEventSequence(57);
    EXPECT_EQ(f.link.OpenedAtSequence(), 41u);
    ASSERT_TRUE(f.link.FindAndOpenReader());
    EXPECT_EQ(f.link.OpenedAtSequence(), 57u);
}

// Writes fail in many ways while the reader is being pulled out, before the kernel has
// let go of it; such a failure is no error when the removal follows within the grace
// period. A stall is the reader refusing the report, and counts at once.
TEST(HidReaderLinkTest, AWriteFailingAsTheReaderGoesAwayIsNoError) {
    // EPROTO, EILSEQ and ETIME followed by removal within the grace period stay silent. EPROTO
    // with no removal, and EPIPE, are reported.
    const struct {
        int error;
        bool unplugged;
        bool told;
    } cases[] = {
        {EPROTO, true, false}, {EILSEQ, true, false}, {ETIME, true, false},
        {EPROTO, false, true}, {EPIPE, false, true},
    };
    const auto report = OutReportOf(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::generic_category().message(c.error) + (c.unplugged ? ", unplugged" : ""));
        LinkFixture f;
        ASSERT_TRUE(f.link.FindAndOpenReader());
        f.backend.FailWrites(c.error);
        // Holding the write until it has started makes the failure apply to this write once
        // released.
        f.backend.HoldWrites(true);
        ASSERT_TRUE(f.link.WriteHidReport(report.data()));
        ASSERT_TRUE(f.backend.WaitForWriteStarted());
        f.backend.HoldWrites(false);
        if (c.unplugged) {
            // The write has failed before the device is seen to go.
            ASSERT_TRUE(test::WaitFor([&] { return f.backend.WritesInProgress() == 0; }));
            f.backend.Remove(kReaderPath);
            ASSERT_TRUE(test::WaitFor([&] { return !f.told.Gone().empty(); }));
        }
        if (c.told) {
            ASSERT_TRUE(test::WaitFor([&] { return f.told.Errors().size() == 1; }));
        } else {
            // Twice the grace period gives any deferred error time to appear before checking that
            // none did.
            std::this_thread::sleep_for(
                std::chrono::milliseconds(2 * HidReaderLink::kUnplugGraceMs));
            EXPECT_TRUE(f.told.Errors().empty());
        }
    }
}

// An owner that takes the list of a search on its own thread: the link lists on its
// lister thread and the UI thread opens from the list when told.
struct ListingFixture {
    // Only onSearchListed is set here, so searches take the listing path that returns before the
    // list is made.
    FakeHidBackend backend;
    std::mutex mutex;
    std::condition_variable changed;
    int listedTold = 0;
    HidReaderLink link{backend, Owner()};

    HidOwner Owner() {
        HidOwner owner;
        // Counts notifications under the mutex and wakes WaitTold.
        owner.onSearchListed = [this] {
            std::lock_guard<std::mutex> lock(mutex);
            ++listedTold;
            changed.notify_all();
        };
        return owner;
    }
    ListingFixture() {
        backend.interfaces = {Iface(kReaderPath)};
        link.StartHidThreads();
    }
    // Returns false if fewer than count notifications came within 10 s.
    bool WaitTold(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10),
                                [&] { return listedTold >= count; });
    }
    int Told() {
        std::lock_guard<std::mutex> lock(mutex);
        return listedTold;
    }
};

TEST(HidReaderLinkTest, ASearchListsOffTheCallersThreadAndOpensWhenFinished) {
    ListingFixture f;
    // A held listing keeps the lister thread busy, so the search call returns false at once.
    f.backend.HoldListing(true);
    EXPECT_FALSE(f.link.FindAndOpenReader());  // returns while the list is being made
    ASSERT_TRUE(f.backend.WaitForListings(1));
    EXPECT_FALSE(f.link.IsOpen());
    // FinishSearch does nothing until a list exists.
    EXPECT_FALSE(f.link.FinishSearch());  // nothing listed yet
    f.backend.HoldListing(false);
    ASSERT_TRUE(f.WaitTold(1));
    // Opening from the list happens here, on the calling thread, after the owner was told.
    EXPECT_TRUE(f.link.FinishSearch());
    EXPECT_TRUE(f.link.IsOpen());
    EXPECT_EQ(f.link.DevicePath(), kReaderPath);
    EXPECT_FALSE(f.link.FinishSearch());  // one list ends one search
    // Two opens, one handle for each of the link's threads, as a direct search makes.
    EXPECT_EQ(f.backend.Opens(kReaderPath), 2);
}

TEST(HidReaderLinkTest, AListOfAClosedOrReplacedSearchOpensNothing) {
    {
        ListingFixture f;
        f.backend.HoldListing(true);
        EXPECT_FALSE(f.link.FindAndOpenReader());
        ASSERT_TRUE(f.backend.WaitForListings(1));
        // Closing while the list is made discards it: no notification, no open.
        f.link.CloseHidLink();
        f.backend.HoldListing(false);
        // Gives the released lister time to finish before checking that nothing was told.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(f.Told(), 0);
        EXPECT_FALSE(f.link.FinishSearch());
        EXPECT_FALSE(f.link.IsOpen());
        EXPECT_EQ(f.backend.Opens(kReaderPath), 0);
    }
    {
        // A search asked for while an earlier one is listed gets a list of its own,
        // made after it was asked for: a reader plugged in meanwhile is found.
        ListingFixture f;
        f.backend.interfaces.clear();
        f.backend.HoldListing(true);
        EXPECT_FALSE(f.link.FindAndOpenReader());
        ASSERT_TRUE(f.backend.WaitForListings(1));
        // A second search is asked for while the first list is held.
        EXPECT_FALSE(f.link.FindAndOpenReader());
        f.backend.interfaces = {Iface(kReaderPath)};
        f.backend.HoldListing(false);
        ASSERT_TRUE(f.WaitTold(1));
        // Two listings were made, and only the later one saw the reader plugged in meanwhile.
        EXPECT_EQ(f.backend.Listings(), 2);
        EXPECT_TRUE(f.link.FinishSearch());
        EXPECT_TRUE(f.link.IsOpen());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Only one notification, for the latest search.
        EXPECT_EQ(f.Told(), 1);
    }
}

TEST(HidReaderLinkTest, DestructionWhileAReportIsBeingHandedOverCompletes) {
    FakeHidBackend backend;
    backend.interfaces = {Iface(kReaderPath)};
    HandOver<int> reports;
    // Reports deliver their first byte and dispatch pumps; the removal, error and listing
    // callbacks are left empty.
    auto link = std::make_unique<HidReaderLink>(
        backend, HidOwner{[&](const std::uint8_t* p, unsigned) { reports.Deliver(p[0]); },
                          [&] { reports.Pump(); },
                          {},
                          {},
                          {}});
    link->StartHidThreads();
    ASSERT_TRUE(link->FindAndOpenReader());
    backend.QueueInput(kReaderPath, Payload(5));
    // The reader thread now sits in Deliver waiting for a pump.
    ASSERT_TRUE(reports.WaitForBlockedWorker());
    link.reset();  // joins the reader thread while it waits for the UI thread
    // The report the blocked thread held still arrives, and no handle remains open.
    EXPECT_EQ(reports.Received(), std::vector<int>{5});
    EXPECT_EQ(backend.LiveHandles(), 0);
}

}  // namespace
}  // namespace tarvik
