// The links against the simulated reader: real frames both ways.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "link/hid_reader_link.h"
#include "link/platform_links.h"
#include "protocol/frame_parser.h"
#include "protocol/frames.h"
#include "sim/pty_reader.h"
#include "sim/sim_hid_backend.h"
#include "tests/link/hand_over.h"

namespace tarvik {
namespace {

using test::HandOver;
using Bytes = std::vector<std::uint8_t>;

// Feeds received bytes to the parser; true once a frame with this command is complete.
bool ParsesFrame(const Bytes& bytes, std::uint8_t command) {
    // A fresh parser on each call, so every check re-parses the whole buffer from its first byte
    // and returns at the first complete frame whose command's low byte matches.
    FrameParser parser;
    for (std::uint8_t b : bytes) {
        parser.FeedByte(b);
        if (parser.Record().complete != 0 && (parser.Record().command & 0xFF) == command) {
            return true;
        }
    }
    return false;
}

TEST(SimulatedReaderTest, SerialPortQueriesAndReceivesASwipe) {
    std::string error;
    // A null reader fails the test with the reason Create wrote into error.
    auto reader = sim::PtyReader::Create(&error);
    ASSERT_NE(reader, nullptr) << error;
    HandOver<std::uint8_t> bytes;
    // Bytes go into the hand-over, any port failure fails the test with the failing call's name,
    // and the third callback pumps the hand-over when the port asks.
    SerialPort port(
        SerialOwner{[&](const std::uint8_t* b, std::size_t n) { bytes.DeliverAll(b, n); },
                    [](const PortFailure& f) { ADD_FAILURE() << f.call; }, [&] { bytes.Pump(); }},
        MakeSerialDevice());
    ASSERT_TRUE(port.Open(reader->SlavePath()));
    port.StartMonitor();

    const DeviceFrame query = ReadConfigFrame();
    port.Write(query.data(), query.size);
    ASSERT_TRUE(bytes.PumpUntil([](const Bytes& b) { return ParsesFrame(b, CMD_READ_CONFIG); }));
    // Checked only after the answer parsed, so the query has reached the model by then; any extra
    // or missing byte fails.
    EXPECT_EQ(reader->WithModel([](sim::ReaderModel& m) { return m.ReceivedBytes(); }),
              Bytes(query.begin(), query.end()));

    // Slow, byte-by-byte card text arrives whole after the frame.
    const std::size_t before = bytes.Received().size();
    // Swipe and FormatSwipe get the same text, so the returned string is what the port should
    // receive after the config answer.
    const std::string swiped = reader->WithModel([](sim::ReaderModel& m) {
        m.SetSplit(1);
        m.SetSendDelayMs(1);
        m.Swipe(";4000123412341234=2512?", false);
        return m.FormatSwipe(";4000123412341234=2512?");
    });
    ASSERT_TRUE(
        bytes.PumpUntil([&](const Bytes& b) { return b.size() >= before + swiped.size(); }));
    const Bytes all = bytes.Received();
    // Bytes before `before` belong to the config answer and are left out of the comparison.
    EXPECT_EQ(std::string(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), swiped);
    port.Close();
}

TEST(SimulatedReaderTest, HidLinkFindsTheReaderAndExchangesReports) {
    sim::SimHidBackend backend;
    // Listed at a different path with interface 0; OpenCount staying 0 on it shows the link never
    // opened this interface.
    HidDeviceInfo keyboard = sim::SimHidBackend::ReaderInfo("/dev/hidraw-sim-kbd");
    keyboard.interfaceNumber = 0;
    backend.AddInterface(keyboard, false);
    backend.AddReader();

    HandOver<std::array<std::uint8_t, kHidReportSize>> reports;
    // Each report is copied at the fixed size kHidReportSize; the length argument is not used.
    HidReaderLink link(backend, HidOwner{[&](const std::uint8_t* p, unsigned) {
                                             std::array<std::uint8_t, kHidReportSize> r;
                                             std::copy(p, p + kHidReportSize, r.begin());
                                             reports.Deliver(r);
                                         },
                                         [&] { reports.Pump(); },
                                         {},
                                         {},
                                         {}});
    link.StartHidThreads();
    ASSERT_TRUE(link.FindAndOpenReader());
    ASSERT_TRUE(link.IsOpen());
    EXPECT_TRUE(link.HidPathMatches(sim::SimHidBackend::kDefaultReaderPath));
    EXPECT_EQ(backend.OpenCount("/dev/hidraw-sim-kbd"), 0);

    std::array<std::uint8_t, kHidReportSize> out{};
    const DeviceFrame query = ReadConfigFrame();
    // The frame starts at offset 1, so byte 0 of the report stays zero.
    std::copy(query.begin(), query.end(), out.begin() + 1);
    ASSERT_TRUE(link.WriteHidReport(out.data()));
    // Joins the first kHidPayloadSize bytes of each report so that a frame split across reports
    // parses as one stream.
    auto payloads = [](const std::vector<std::array<std::uint8_t, kHidReportSize>>& rs) {
        Bytes b;
        for (const auto& r : rs) {
            b.insert(b.end(), r.begin(), r.begin() + kHidPayloadSize);
        }
        return b;
    };
    ASSERT_TRUE(reports.PumpUntil(
        [&](const auto& rs) { return ParsesFrame(payloads(rs), CMD_READ_CONFIG); }));
    // The link's write handle never reads: no answer waits on it, only on the read handle,
    // which has taken them all.
    EXPECT_EQ(backend.OpenCount(sim::SimHidBackend::kDefaultReaderPath), 2);
    EXPECT_EQ(backend.QueuedReports(sim::SimHidBackend::kDefaultReaderPath), 0u);

    // Pulled out: the reads end; closing releases every handle.
    ASSERT_TRUE(backend.Detach(sim::SimHidBackend::kDefaultReaderPath));
    link.CloseHidLink();
    EXPECT_EQ(backend.OpenCount(sim::SimHidBackend::kDefaultReaderPath), 0);
    EXPECT_FALSE(link.WriteHidReport(out.data()));
}

}  // namespace
}  // namespace tarvik
