// The simulated reader against the golden frames: its own encoder gives the reader's
// frames byte for byte, and it reads every host frame, over a stream and in reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "sim/reader_model.h"
#include "sim/reader_wire.h"
#include "tests/protocol/golden_frames.h"

namespace tarvik::sim {
namespace {

using tarvik::test::GoldenFrame;

// The simulator's encoder must reproduce each golden reader frame exactly, escapes included.
TEST(SimGoldenFrames, EncoderGivesTheReadersFrames) {
    for (const GoldenFrame& g : tarvik::test::GoldenReaderFrames()) {
        EXPECT_EQ(wire::ReaderFrame(g.address, g.command, g.data), g.wire) << g.name;
    }
}

TEST(SimGoldenFrames, ModelReadsEveryHostFrame) {
    for (const GoldenFrame& g : tarvik::test::GoldenHostFrames()) {
        // Each host frame is read once as a single stream and once cut into 64-byte reports. The
        // 149-length set-up frame is 153 bytes, so it spans three reports of 64, 64 and 25 bytes.
        for (bool reports : {false, true}) {
            SCOPED_TRACE(reports ? "in 64-byte reports" : "as a stream");
            ReaderModel model;
            if (reports) {
                for (std::size_t at = 0; at < g.wire.size(); at += 64) {
                    // Zeroed so the padding after the frame's last byte is zero.
                    std::uint8_t report[64] = {};
                    std::copy_n(g.wire.begin() + static_cast<std::ptrdiff_t>(at),
                                std::min<std::size_t>(64, g.wire.size() - at), report);
                    model.ReceiveReport(report, sizeof report);
                }
            } else {
                model.Receive(g.wire.data(), g.wire.size());
            }
            // Exactly one command must come out: the report padding must not add another, and the
            // frame must not be read as ASCII.
            ASSERT_EQ(model.Commands().size(), 1u) << g.name;
            const HostCommand& c = model.Commands()[0];
            EXPECT_FALSE(c.ascii) << g.name;
            EXPECT_EQ(c.address, g.address) << g.name;
            EXPECT_EQ(c.command, g.command) << g.name;
            EXPECT_EQ(c.data, g.data) << g.name;
        }
    }
}

// The model's own answers are the golden ones: the factory configuration, an
// acknowledgement, a heartbeat reply, and card data holding 0xAA or summing to it.
TEST(SimGoldenFrames, ModelAnswersWithTheGoldenBytes) {
    // Looks a reader frame up by name. An unknown name records a non-fatal failure and returns an
    // empty vector, so the later comparison fails as well.
    auto golden = [](const char* name) {
        for (const GoldenFrame& g : tarvik::test::GoldenReaderFrames()) {
            if (std::string(g.name) == name) {
                return g.wire;
            }
        }
        ADD_FAILURE() << "no golden frame " << name;
        return std::vector<std::uint8_t>();
    };
    // The same lookup over the host frames, used as input to the model.
    auto host = [](const char* name) {
        for (const GoldenFrame& g : tarvik::test::GoldenHostFrames()) {
            if (std::string(g.name) == name) {
                return g.wire;
            }
        }
        ADD_FAILURE() << "no golden frame " << name;
        return std::vector<std::uint8_t>();
    };
    ReaderModel model;
    std::vector<std::uint8_t> out;
    // Collects every byte the model sends in reply.
    model.SetSink([&](const std::uint8_t* b, std::size_t n) { out.insert(out.end(), b, b + n); });
    const struct {
        std::function<void()> act;
        const char* answer;
    } cases[] = {
        {[&] { model.Receive(host("read configuration").data(), 9); },
         "configuration, factory settings"},
        {[&] { model.Receive(host("buzzer on").data(), 10); }, "buzzer set"},
        {[&] { model.Receive(host("heartbeat").data(), 9); }, "heartbeat reply"},
        {[&] { model.Swipe("\xAA", true); }, "card data AA"},
        {[&] { model.Swipe("\xA2", true); }, "card data A2, checksum AA"},
    };
    for (const auto& c : cases) {
        // Cleared per case so each reply is compared on its own.
        out.clear();
        c.act();
        EXPECT_EQ(out, golden(c.answer)) << c.answer;
    }
}

}  // namespace
}  // namespace tarvik::sim
