#include "logic/swipe_test_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "card/swipe_expectation.h"
#include "protocol/affix.h"
#include "protocol/reader_config.h"
#include "tests/text/gb18030.h"
#include "text/text_codec.h"

namespace tarvik {
namespace {

using namespace std::chrono_literals;
using Clock = SwipeTestSession::Clock;
using card::Fault;

const std::string kTrack1 = "%B4111111111111111^DOE/JOHN^2912101000000000000000000000000?";
const std::string kTrack2 = ";4111111111111111=29121010000000000000?";

card::SwipeExpectation TracksOneAndTwo() {
    card::SwipeExpectation e;
    e.enabled = {{true, true, false}};
    e.enterAfter = true;
    return e;
}

void FeedText(SwipeTestSession& s, const std::string& text, Clock::time_point at) {
    s.Feed(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), at);
}

// Track 1 as it reads for swipe i: every tenth one spoilt, in turn missing, with its
// start sentinel changed and with a bad character.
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

TEST(SwipeTestSession, HundredSwipesWithOneInTenBadOnTrack1) {
    SwipeTestSession s(TracksOneAndTwo());
    int changes = 0;
    s.onChange = [&] { ++changes; };
    s.Start(100);
    Clock::time_point t{};
    for (int i = 0; i < 100; ++i) {
        // The swipe arrives in two runs, as a serial line hands it over.
        FeedText(s, Track1Of(i), t);
        FeedText(s, kTrack2 + "\r\n", t + 20ms);
        s.EndSwipe();
        t += 1s;
    }
    EXPECT_FALSE(s.Running());
    const card::SwipeTally& tally = s.Tally();
    EXPECT_EQ(tally.Swipes(), 100u);
    EXPECT_EQ(tally.GoodSwipes(), 90u);
    EXPECT_EQ(tally.Track(1).expected, 100u);
    EXPECT_EQ(tally.Track(1).good, 90u);
    EXPECT_DOUBLE_EQ(tally.Track(1).Rate(), 90.0);
    EXPECT_DOUBLE_EQ(tally.Track(2).Rate(), 100.0);
    EXPECT_FALSE(tally.Track(3).HasRate());
    EXPECT_EQ(tally.Faults(Fault::Missing), 4u);  // swipes 9, 39, 69, 99
    EXPECT_EQ(tally.Faults(Fault::BadSentinel), 3u);
    EXPECT_EQ(tally.Faults(Fault::BadCharacter), 3u);
    EXPECT_EQ(tally.Faults(Fault::TooLong) + tally.Faults(Fault::AffixMismatch), 0u);
    EXPECT_TRUE(tally.RatesAtLeast(90.0));
    EXPECT_FALSE(tally.RatesAtLeast(95.0));
    ASSERT_EQ(s.Results().size(), 100u);
    EXPECT_EQ(card::TrackVerdictKey(s.Results()[9].verdict.Track(1)), "missing");
    EXPECT_EQ(s.Results()[9].firstToLast, 0ms);  // only track 2's run came
    EXPECT_EQ(s.Results()[0].firstToLast, 20ms);
    EXPECT_EQ(changes, 101);  // Start and each swipe

    // A swipe after the count is reached is not judged.
    FeedText(s, kTrack1 + kTrack2, t);
    s.EndSwipe();
    EXPECT_EQ(s.Tally().Swipes(), 100u);

    const std::string csv = s.ReportCsv();
    EXPECT_NE(csv.find("1,100,90,90.0,0,4,3,3,0,0,0,0\r\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\r\n10,no,missing,ok,off,no,0.000,0.000,"), std::string::npos) << csv;
    const std::string json = s.ReportJson();
    EXPECT_NE(json.find("\"rate_percent\": 90.0"), std::string::npos) << json;
    EXPECT_NE(json.find("\"bad_sentinel\": 3"), std::string::npos) << json;
    for (const std::string& report : {csv, json}) {
        EXPECT_EQ(report.find("411111"), std::string::npos);
        EXPECT_EQ(report.find("1111"), std::string::npos);
        EXPECT_EQ(report.find("DOE"), std::string::npos);
        EXPECT_EQ(report.find("2912"), std::string::npos);
    }
}

TEST(SwipeTestSession, TimingComesFromTheArrivalOfEachRun) {
    SwipeTestSession s(TracksOneAndTwo());
    s.Start();
    const Clock::time_point t0 = Clock::time_point{} + 5s;
    FeedText(s, kTrack1.substr(0, 10), t0);
    FeedText(s, kTrack1.substr(10), t0 + 3ms);
    FeedText(s, kTrack2, t0 + 11ms);
    FeedText(s, "\r\n", t0 + 12ms);
    s.EndSwipe();
    ASSERT_EQ(s.Results().size(), 1u);
    const SwipeTestSession::SwipeResult& r = s.Results().back();
    EXPECT_EQ(r.firstToLast, 12ms);
    EXPECT_EQ(r.largestGap, 8ms);
    EXPECT_EQ(r.bytes, kTrack1.size() + kTrack2.size() + 2);
    EXPECT_TRUE(r.verdict.Good());
    EXPECT_TRUE(s.Running());  // no count: until stopped

    const auto view = s.LastSwipe(false);
    ASSERT_EQ(view.size(), r.bytes);
    EXPECT_EQ(view[0].offset, 0ms);
    EXPECT_EQ(view[0].hex, "25");
    EXPECT_EQ(view[0].text, "%");
    EXPECT_EQ(view[10].offset, 3ms);
    EXPECT_EQ(view[kTrack1.size()].offset, 11ms);
    EXPECT_EQ(view.back().offset, 12ms);
    EXPECT_EQ(view.back().hex, "0A");
    EXPECT_EQ(view.back().text, "\\n");
    // The first six and last four digits of the number show; those between do not.
    EXPECT_EQ(view[2 + 6].hex, "**");
    EXPECT_EQ(view[2 + 6].text, "*");
    EXPECT_EQ(view[2 + 5].hex, "31");
    EXPECT_EQ(s.LastSwipeText(false).find("4111111111111111"), std::string::npos);
    EXPECT_EQ(s.LastSwipe(true)[2 + 6].hex, "31");
    EXPECT_EQ(s.LastSwipeText(true), kTrack1 + kTrack2 + "\r\n");

    s.Stop();
    FeedText(s, kTrack1, t0 + 1s);
    s.EndSwipe();
    EXPECT_EQ(s.Tally().Swipes(), 1u);

    s.Reset();
    EXPECT_EQ(s.Tally().Swipes(), 0u);
    EXPECT_TRUE(s.Results().empty());
    EXPECT_TRUE(s.LastSwipe(true).empty());
    EXPECT_TRUE(s.LastSwipeText(true).empty());
}

// The last swipe is masked in the characters of the reader's encoding: read as UTF-8,
// GB18030's full-width digits are no digits at all.
TEST(SwipeTestSession, TheLastSwipeIsMaskedAsTheReadersEncodingReadsIt) {
    std::string error;
    const std::shared_ptr<TextCodec> codec = TextCodec::Open(test::Gb18030(), "UTF-8", error);
    ASSERT_TRUE(codec) << error;
    SwipeTestSession s(TracksOneAndTwo());
    s.SetCharReader(
        [codec](std::string_view text, std::size_t at) { return codec->ReaderChar(text, at); });
    s.Start();
    const std::string digits =
        "\xA3\xB4\xA3\xB5\xA3\xB3\xA3\xB2\xA3\xB0\xA3\xB1\xA3\xB5\xA3\xB1\xA3\xB1\xA3\xB2\xA3"
        "\xB8\xA3\xB3\xA3\xB0\xA3\xB3\xA3\xB6\xA3\xB6";  // 4532015112830366
    const std::string text = "%B" + digits + "^DOE/JOHN^2912101?";
    FeedText(s, text, Clock::now());
    s.EndSwipe();
    const auto bytes = s.LastSwipe(false);
    ASSERT_EQ(bytes.size(), text.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The 7th to 12th digits, two bytes each, behind "%B".
        const bool hidden = i >= 2 + 12 && i < 2 + 24;
        EXPECT_EQ(bytes[i].hex == "**", hidden) << "byte " << i;
    }
    EXPECT_EQ(s.LastSwipeText(false), "%B" + digits.substr(0, 12) + std::string(12, '*') +
                                          digits.substr(24) + "^DOE/JOHN^2912101?");
}

// Right after the configuration is read, text that does not begin as a swipe is the
// tail of one the reader was sending meanwhile: skipped. A swipe then is judged, and a
// card number failing its check is counted beside the faults, lowering no rate.
TEST(SwipeTestSession, TailAfterTheConfigurationSkippedAndLuhnBesideTheFaults) {
    SwipeTestSession s(TracksOneAndTwo());
    s.Start();
    const Clock::time_point t0 = Clock::time_point{} + 1h;
    s.ConfigurationRead(t0);
    FeedText(s, kTrack2.substr(12) + "\r\n", t0 + 20ms);
    s.EndSwipe();
    EXPECT_EQ(s.Tally().Swipes(), 0u);
    EXPECT_EQ(s.Tally().Skipped(), 1u);
    FeedText(s, "%B4111111111111112^DOE/JOHN^2912101?;4111111111111112=2912101?\r\n", t0 + 30ms);
    s.EndSwipe();
    FeedText(s, "1234?\r\n", t0 + 2s);  // long after: judged, as bad as it is
    s.EndSwipe();
    EXPECT_EQ(s.Tally().Swipes(), 2u);
    EXPECT_EQ(s.Tally().Track(1).good, 1u);
    EXPECT_EQ(s.Tally().LuhnFailedSwipes(), 1u);
    const nlohmann::json report = nlohmann::json::parse(s.ReportJson());
    EXPECT_EQ(report["skipped"], 1);
    EXPECT_EQ(report["luhn_failed_swipes"], 1);
    EXPECT_EQ(report["tracks"][1]["luhn_failed"], 1);
    EXPECT_EQ(report["tracks"][1]["rate_percent"], 50.0);
    EXPECT_FALSE(report["tracks"][1]["faults"].contains("luhn"));
}

TEST(SwipeTestSession, ExpectationFromTheReadersConfiguration) {
    ReaderConfig c;
    c.tracks = {{1, 0, 1}};
    c.swipeEnter = 1;
    EncodeAffixField(c.affixes, 1, "\\STX", false);
    EncodeAffixField(c.affixes, 2, "END", true);
    EncodeAffixField(c.affixes, 5, "T3:", false);
    const card::SwipeExpectation e = card::SwipeExpectationOf(c);
    EXPECT_EQ(e.enabled, (std::array<bool, 3>{{true, false, true}}));
    EXPECT_TRUE(e.enterAfter);
    EXPECT_EQ(e.affixes.prefix[0], "\x02");
    EXPECT_EQ(e.affixes.suffix[0], "END\r\n");
    EXPECT_EQ(e.affixes.prefix[1], "");
    EXPECT_EQ(e.affixes.prefix[2], "T3:");

    SwipeTestSession s(e);
    s.Start();
    FeedText(s, "\x02" + kTrack1 + "END\r\nT3:;0123456789?\r\n", Clock::now());
    s.EndSwipe();
    EXPECT_TRUE(s.Results().back().verdict.Good());
    FeedText(s, "\x03" + kTrack1 + "END\r\nT3:;0123456789?\r\n", Clock::now());
    s.EndSwipe();
    EXPECT_EQ(card::TrackVerdictKey(s.Results().back().verdict.Track(1)), "affix_mismatch");
}

// The program core listens to the session; a window that opens over it is told too,
// after the core, and once it closes the core alone is told again.
TEST(SwipeTestSession, AWindowsWatchComesAfterTheCoreAndEndsWithIt) {
    SwipeTestSession session;
    std::string told;
    session.onChange = [&] { told += "core "; };
    {
        SwipeTestSession::Watch window(session, [&] { told += "window "; });
        session.Start(0);
        EXPECT_EQ(told, "core window ");
    }
    told.clear();
    session.Stop();
    EXPECT_EQ(told, "core ");
}

}  // namespace
}  // namespace tarvik
