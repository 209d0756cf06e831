// `tarvikctl test` against the simulated reader on a pseudo-terminal.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/environment.h"
#include "cli/stop_bell.h"
#include "link/platform_links.h"
#include "protocol/affix.h"
#include "sim/pty_reader.h"
#include "sim/test_card.h"
#include "tests/support/cli_run.h"
#include "tests/support/deadline.h"

namespace tarvik::cli {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string kTrack1 = "%B4111111111111111^DOE/JOHN^2912101?";
const std::string kTrack2 = ";4111111111111111=2912101?";

class SwipeTestCli : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        m_pty = sim::PtyReader::Create(&error);
        ASSERT_TRUE(m_pty) << error;
        m_ports = MakePortLister({m_pty->SlavePath()});
        m_env.ports = m_ports.get();
        m_env.makeSerial = [](SerialOwner owner) { return MakeSerialPort(std::move(owner)); };
        m_env.stop = &m_stop;
        m_env.stopBell = &m_bell;
        sim::ReaderConfig c = sim::ReaderModel::Defaults();
        c.tracks = {1, 1, 0};
        c.swipeEnter = 1;
        EncodeAffixField(c.affixes, 1, "T1:", false);
        m_pty->WithModel([&](sim::ReaderModel& m) { m.SetConfig(c); });
    }

    // Runs the tool; once it is past the handshake (its first heartbeat has come),
    // `swipes` runs. The tool must end by itself.
    test::CliResult Run(const std::vector<std::string>& args, const std::function<void()>& swipes) {
        test::CliResult r;
        std::atomic<bool> done{false};
        test::WatchedThread tool([&] {
            std::vector<std::string> all = {"--port", m_pty->SlavePath()};
            all.insert(all.end(), args.begin(), args.end());
            r = test::RunCli(all, m_env);
            done = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + test::kWaitLimit;
        for (std::size_t seen = 0; seen < 2 && std::chrono::steady_clock::now() < deadline;) {
            m_pty->WithModel([&](sim::ReaderModel& m) { seen = m.Commands().size(); });
            std::this_thread::sleep_for(5ms);
        }
        swipes();
        tool.Join(test::kWaitLimit, "tarvikctl test");
        EXPECT_TRUE(done);
        return r;
    }

    void Swipe(const std::string& text, bool framed) {
        m_pty->WithModel([&](sim::ReaderModel& m) { m.Swipe(text, framed); });
    }

    std::unique_ptr<sim::PtyReader> m_pty;
    std::unique_ptr<PortLister> m_ports;
    std::atomic<bool> m_stop{false};
    StopBell m_bell;
    Environment m_env;
};

// Track 1 of swipe i: one in ten spoilt, in turn missing, with its start sentinel
// changed and with a bad character.
std::string Track1Of(int i) {
    if (i % 10 != 9) {
        return kTrack1;
    }
    switch ((i / 10) % 3) {
        case 0:
            return "";
        case 1:
            return "#" + kTrack1.substr(1);
        default:
            return "%B4111111111111111^DOE/J\x7FHN^2912101?";
    }
}

TEST_F(SwipeTestCli, HundredSwipesOneInTenBadOnTrack1) {
    const test::CliResult r = Run({"--json", "test", "--count", "100", "--min-rate", "95"}, [&] {
        for (int i = 0; i < 100; ++i) {
            Swipe(Track1Of(i) + kTrack2, true);
            std::this_thread::sleep_for(2ms);
        }
    });
    EXPECT_EQ(r.rc, kExitFailed) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("411111"), std::string::npos);
    std::istringstream lines(r.out);
    std::vector<json> out;
    for (std::string line; std::getline(lines, line);) {
        out.push_back(json::parse(line));
    }
    ASSERT_EQ(out.size(), 101u) << r.out;
    EXPECT_EQ(out[0], json::parse(R"({"swipe":1,"good":true,"tracks":["ok","ok","off"],
                                      "luhn_failed":false})"));
    EXPECT_EQ(out[9]["tracks"], json::parse(R"(["missing","ok","off"])"));
    EXPECT_EQ(out[19]["tracks"], json::parse(R"(["bad_sentinel","ok","off"])"));
    EXPECT_EQ(out[29]["tracks"], json::parse(R"(["bad_character","ok","off"])"));
    const json& s = out.back()["summary"];
    EXPECT_EQ(s["swipes"], 100);
    EXPECT_EQ(s["good_swipes"], 90);
    EXPECT_EQ(s["pass"], false);
    EXPECT_EQ(s["min_rate_percent"], 95.0);
    EXPECT_EQ(s["tracks"][0]["expected"], 100);
    EXPECT_EQ(s["tracks"][0]["good"], 90);
    EXPECT_EQ(s["tracks"][0]["rate_percent"], 90.0);
    EXPECT_EQ(s["tracks"][0]["faults"],
              json::parse(R"({"missing":4,"bad_sentinel":3,"bad_character":3,"too_long":0,
                              "affix_mismatch":0})"));
    EXPECT_EQ(s["tracks"][1]["rate_percent"], 100.0);
    EXPECT_EQ(s["tracks"][2]["rate_percent"], nullptr);
}

// The simulated reader spoils one swipe in ten on track 1 in its own way; the tool
// counts each fault as the reader made it.
TEST_F(SwipeTestCli, TheSimulatedReadersFaultsAreCountedAsItSpoiledThem) {
    sim::SwipeFaultPlan plan;
    plan.percent = 10;
    plan.tracks = {true, false, false};
    plan.seed = 11;
    m_pty->WithModel([&](sim::ReaderModel& m) { m.SetSwipeFaults(plan); });
    const test::CliResult r = Run({"--json", "test", "--count", "100"}, [&] {
        for (int i = 0; i < 100; ++i) {
            Swipe(kTrack1 + kTrack2, true);
            std::this_thread::sleep_for(2ms);
        }
    });
    EXPECT_EQ(r.rc, kExitOk) << r.err;
    std::string line;
    std::string last;
    for (std::istringstream lines(r.out); std::getline(lines, line);) {
        last = line;
    }
    const json s = json::parse(last)["summary"];
    sim::SwipeFaultTally spoilt;
    m_pty->WithModel([&](sim::ReaderModel& m) { spoilt = m.SwipeFaultCounts(); });
    const auto made = [&](sim::SwipeFault f) {
        return spoilt.faults[0][static_cast<std::size_t>(f)];
    };
    EXPECT_EQ(s["swipes"], 100);
    EXPECT_EQ(s["tracks"][0]["good"], 90);
    EXPECT_EQ(s["tracks"][0]["faults"]["missing"], made(sim::SwipeFault::Missing));
    EXPECT_EQ(s["tracks"][0]["faults"]["bad_sentinel"], made(sim::SwipeFault::Sentinel));
    EXPECT_EQ(s["tracks"][0]["faults"]["bad_character"], made(sim::SwipeFault::Character));
    EXPECT_EQ(s["tracks"][1]["good"], 100);
}

// Plain card text over the serial line; midway the reader loses its track 1 prefix,
// which the test was started without.
TEST_F(SwipeTestCli, PlainSwipesAndAPrefixTheReaderLost) {
    const test::CliResult r = Run({"test", "--count", "2", "--min-rate", "50"}, [&] {
        Swipe(kTrack1 + kTrack2, false);
        std::this_thread::sleep_for(400ms);
        m_pty->WithModel([&](sim::ReaderModel& m) {
            sim::ReaderConfig c = m.Config();
            EncodeAffixField(c.affixes, 1, "", false);
            m.SetConfig(c);
        });
        Swipe(kTrack1 + kTrack2, false);
    });
    EXPECT_EQ(r.rc, kExitOk) << r.err;
    EXPECT_EQ(r.out,
              "swipe 0001: track 1 ok, track 2 ok, track 3 off\n"
              "swipe 0002: track 1 affix_mismatch, track 2 ok, track 3 off\n"
              "2 swipes, 1 read well\n"
              "track 1: 1 of 2 read well (50.0 %), affix mismatch 1\n"
              "track 2: 2 of 2 read well (100.0 %)\n"
              "track 3: not expected\n"
              "pass: every expected track at least 50.0 %\n");
}

// Rates are rounded down, so one under the gate never shows as the gate beside FAIL.
TEST_F(SwipeTestCli, ARateJustUnderTheGateShowsUnderIt) {
    const test::CliResult r = Run({"test", "--count", "119", "--min-rate", "95"}, [&] {
        for (int i = 0; i < 119; ++i) {
            Swipe((i % 20 == 7 ? "" : kTrack1) + kTrack2, true);
            std::this_thread::sleep_for(2ms);
        }
    });
    EXPECT_EQ(r.rc, kExitFailed) << r.err;
    const std::string summary = r.out.substr(r.out.find("119 swipes"));
    EXPECT_EQ(summary,
              "119 swipes, 113 read well\n"
              "track 1: 113 of 119 read well (94.9 %), missing 6\n"
              "track 2: 119 of 119 read well (100.0 %)\n"
              "track 3: not expected\n"
              "FAIL: every expected track at least 95.0 %\n");
}

// Ended before any swipe came: the summary says so and lists the enabled tracks as
// expected. Ctrl-C ends a test without a count, any stop one with a count unfinished.
TEST_F(SwipeTestCli, EndedBeforeAnySwipe) {
    const std::string tracks =
        "track 1: expected\n"
        "track 2: expected\n"
        "track 3: not expected\n";
    const struct {
        std::vector<std::string> args;
        int status;  // of the stop
        int rc;
        std::string out;
    } cases[] = {
        {{"test", "--min-rate", "95"},
         kExitInterrupted,
         kExitFailed,
         "no swipe came\n" + tracks + "FAIL: no swipe came, so no rate reached 95.0 %\n"},
        {{"test"}, kExitInterrupted, kExitOk, "no swipe came\n" + tracks},
        {{"test", "--count", "5", "--min-rate", "95"},
         kExitInterrupted,
         kExitInterrupted,
         "no swipe came\n" + tracks + "interrupted after 0 of 5 swipes: no verdict\n"},
        {{"test", "--min-rate", "0"},
         kExitStopBase + 15,
         kExitStopBase + 15,
         "no swipe came\n" + tracks + "interrupted after 0 swipes: no verdict\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back() + ", stop status " + std::to_string(c.status));
        m_stop = false;
        m_pty->WithModel([](sim::ReaderModel& m) { m.ClearRecord(); });
        const test::CliResult r = Run(c.args, [&] {
            m_bell.SetStatus(c.status);
            m_stop = true;
            m_bell.Ring();
        });
        EXPECT_EQ(r.rc, c.rc) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.rc == c.status ? "tarvikctl: interrupted\n" : "");
    }
}

TEST_F(SwipeTestCli, AnInterruptedTestInJsonIsNoPass) {
    const test::CliResult r = Run({"--json", "test", "--count", "3"}, [&] {
        m_bell.SetStatus(kExitStopBase + 1);
        m_stop = true;
        m_bell.Ring();
    });
    EXPECT_EQ(r.rc, kExitStopBase + 1) << r.err;
    const json s = json::parse(r.out)["summary"];
    EXPECT_EQ(s["swipes"], 0);
    EXPECT_EQ(s["interrupted"], true);
    EXPECT_EQ(s["pass"], false);
    EXPECT_EQ(s["tracks"][0]["enabled"], true);
    EXPECT_EQ(s["tracks"][2]["enabled"], false);
    EXPECT_EQ(s["tracks"][0]["rate_percent"], nullptr);
}

// A gate that is no percentage is refused before the reader is touched.
TEST_F(SwipeTestCli, MinRateMustBeAFinitePercentage) {
    for (const char* rate : {"nan", "NaN", "inf", "-inf", "-1", "101", "1e3", "abc", ""}) {
        SCOPED_TRACE(std::string("--min-rate '") + rate + "'");
        const test::CliResult r =
            test::RunCli({"--port", m_pty->SlavePath(), "test", "--min-rate", rate}, m_env);
        EXPECT_EQ(r.rc, kExitUsage);
        EXPECT_NE(r.err.find("--min-rate"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    std::size_t sent = 1;
    m_pty->WithModel([&](sim::ReaderModel& m) { sent = m.Commands().size(); });
    EXPECT_EQ(sent, 0u) << "the reader was sent something";
}

// Every track may go bad in every way, with printable affixes around each: what the
// tool counts is what the simulated reader spoiled, fault by fault, track by track.
TEST_F(SwipeTestCli, EachFaultKindCountedAsTheReaderMadeItWithPrintableAffixes) {
    m_pty->WithModel([&](sim::ReaderModel& m) {
        sim::ReaderConfig c = sim::ReaderModel::Defaults();
        c.swipeEnter = 1;
        const char* affixes[6] = {"T1:", "E1", "T2:", "END", "T3:", "E3"};
        for (int k = 1; k <= 6; ++k) {
            EncodeAffixField(c.affixes, k, affixes[k - 1], false);
        }
        m.SetConfig(c);
        sim::SwipeFaultPlan plan;
        plan.percent = 30;
        plan.seed = 5;
        m.SetSwipeFaults(plan);
    });
    const test::CliResult r = Run({"--json", "test", "--count", "100"}, [&] {
        for (int i = 0; i < 100; ++i) {
            Swipe(sim::kTestCard, true);
            std::this_thread::sleep_for(2ms);
        }
    });
    std::string line;
    std::string last;
    for (std::istringstream lines(r.out); std::getline(lines, line);) {
        last = line;
    }
    const json s = json::parse(last)["summary"];
    sim::SwipeFaultTally spoilt;
    m_pty->WithModel([&](sim::ReaderModel& m) { spoilt = m.SwipeFaultCounts(); });
    EXPECT_EQ(s["swipes"], 100);
    EXPECT_EQ(s["ambiguous_swipes"], 0);
    for (int t = 1; t <= 3; ++t) {
        const json& got = s["tracks"][t - 1];
        const auto& made = spoilt.faults[static_cast<std::size_t>(t - 1)];
        EXPECT_EQ(got["good"], 100 - spoilt.Faults(t)) << "track " << t;
        EXPECT_EQ(got["faults"]["missing"], made[0]) << "track " << t;
        EXPECT_EQ(got["faults"]["bad_sentinel"], made[1]) << "track " << t;
        EXPECT_EQ(got["faults"]["bad_character"], made[2]) << "track " << t;
        EXPECT_EQ(got["faults"]["affix_mismatch"], 0) << "track " << t;
        EXPECT_GT(spoilt.Faults(t), 0u) << "track " << t;
    }
}

// Tracks 2 and 3 on, and the reader loses track 2 now and then: the lone ';' block is
// track 3 by its layout, and track 2 is what is missing.
TEST_F(SwipeTestCli, ALostTrack2IsNotTakenForALostTrack3) {
    m_pty->WithModel([&](sim::ReaderModel& m) {
        sim::ReaderConfig c = sim::ReaderModel::Defaults();
        c.tracks = {0, 1, 1};
        m.SetConfig(c);
        sim::SwipeFaultPlan plan;
        plan.percent = 20;
        plan.tracks = {false, true, false};
        plan.kinds = {true, false, false};
        m.SetSwipeFaults(plan);
    });
    const test::CliResult r = Run({"test", "--count", "10"}, [&] {
        for (int i = 0; i < 10; ++i) {
            Swipe(sim::kTestCard, true);
            std::this_thread::sleep_for(2ms);
        }
    });
    EXPECT_EQ(r.rc, kExitOk) << r.err;
    unsigned lost = 0;
    m_pty->WithModel([&](sim::ReaderModel& m) { lost = m.SwipeFaultCounts().Faults(2); });
    ASSERT_GT(lost, 0u);
    const std::string track2 = "track 2: " + std::to_string(10 - lost) + " of 10 read well (" +
                               std::to_string((10 - lost) * 10) + ".0 %), missing " +
                               std::to_string(lost) + "\n";
    EXPECT_NE(r.out.find(track2), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("track 3: 10 of 10 read well (100.0 %)\n"), std::string::npos) << r.out;
}

// A number failing its check is shown beside a good read; a block that fits tracks 2
// and 3 alike is ambiguous, in neither rate.
TEST_F(SwipeTestCli, LuhnBesideTheVerdictAndAnAmbiguousBlockApart) {
    m_pty->WithModel([&](sim::ReaderModel& m) {
        sim::ReaderConfig c = sim::ReaderModel::Defaults();
        c.tracks = {0, 1, 1};
        m.SetConfig(c);
    });
    const std::string track3 = ";014111111111111112=724978" + std::string(40, '0') + "?";
    const test::CliResult r = Run({"test", "--count", "2"}, [&] {
        Swipe(";4111111111111112=2912101?" + track3, true);
        Swipe(";0012345?", true);
    });
    EXPECT_EQ(r.rc, kExitOk) << r.err;
    EXPECT_EQ(r.out,
              "swipe 0001: track 1 off, track 2 ok, track 3 ok; card number fails Luhn\n"
              "swipe 0002: track 1 off, track 2 ambiguous, track 3 ambiguous\n"
              "2 swipes, 1 read well, 1 ambiguous\n"
              "track 1: not expected\n"
              "track 2: 1 of 1 read well (100.0 %); ambiguous 1; card number fails Luhn 1\n"
              "track 3: 1 of 1 read well (100.0 %); ambiguous 1\n");
}

// A swipe that was under way when the tool read the configuration is not judged: it is
// reported as skipped, and the swipes after it count.
TEST_F(SwipeTestCli, ASwipeUnderWayAtTheStartIsSkipped) {
    m_pty->WithModel([&](sim::ReaderModel& m) {
        sim::ReaderConfig c = sim::ReaderModel::Defaults();
        c.tracks = {1, 1, 0};
        m.SetConfig(c);  // no affixes: each piece goes out as it is
    });
    std::atomic<bool> finish{false};
    test::WatchedThread slow([&] {
        // A slow swipe, a few bytes at a time, until the test has begun.
        Swipe("%B4111111111111111^DOE/JOHN^", false);
        const auto end = std::chrono::steady_clock::now() + test::kWaitLimit;
        while (!finish && std::chrono::steady_clock::now() < end) {
            Swipe("0", false);
            std::this_thread::sleep_for(10ms);
        }
        Swipe("?" + kTrack2, false);
    });
    const test::CliResult r = Run({"test", "--count", "2"}, [&] {
        // Long enough for the tool to take the configuration on a loaded machine: the
        // swipe must still be under way when it does.
        std::this_thread::sleep_for(500ms);
        finish = true;
        slow.Join(test::kWaitLimit, "the slow swipe");
        std::this_thread::sleep_for(400ms);
        Swipe(kTrack1 + kTrack2, false);
        std::this_thread::sleep_for(400ms);
        Swipe(kTrack1 + kTrack2, false);
    });
    EXPECT_EQ(r.rc, kExitOk) << r.err;
    EXPECT_EQ(r.out,
              "skipped: a swipe under way at the start\n"
              "swipe 0001: track 1 ok, track 2 ok, track 3 off\n"
              "swipe 0002: track 1 ok, track 2 ok, track 3 off\n"
              "2 swipes, 2 read well, 1 skipped\n"
              "track 1: 2 of 2 read well (100.0 %)\n"
              "track 2: 2 of 2 read well (100.0 %)\n"
              "track 3: not expected\n");
}

TEST_F(SwipeTestCli, MinRateOutsideAPercentIsAUsageError) {
    const test::CliResult r = test::RunCli({"test", "--min-rate", "101"}, m_env);
    EXPECT_EQ(r.rc, kExitUsage);
    EXPECT_NE(r.err.find("--min-rate"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tarvik::cli
