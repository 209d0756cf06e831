#include "card/swipe_verdict.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card/swipe_tally.h"

namespace tarvik::card {
namespace {

const std::string kBank1 = "%B4111111111111111^DOE/JOHN^2912101000000000000000000000000?";
const std::string kBank2 = ";4111111111111111=29121010000000000000?";
const std::string kBadLuhn1 = "%B4111111111111112^DOE/JOHN^2912101?";
const std::string kBadLuhn2 = ";4111111111111112=2912101?";
const std::string kId1 = "%CAMOUNTAIN VIEW^DOE$JOHN$Q^1600 MAIN ST$APT 4^?";
const std::string kId2 = ";6360141234567=251219800119?";
// A licence's track 3 in the six-bit alphabet, 81 characters.
const std::string kId3 = "%0194043      C B         M   1510170BRNBLU" + std::string(37, ' ') + "?";
const std::string kPlain1 = "%HOTEL ROOM 1207?";
const std::string kPlain2 = ";0012345?";

SwipeExpectation Tracks(bool t1, bool t2, bool t3) {
    SwipeExpectation e;
    e.enabled = {{t1, t2, t3}};
    return e;
}

SwipeExpectation WithAffixes() {
    SwipeExpectation e;
    e.affixes.prefix = {{"<1", "<2", "<3"}};
    e.affixes.suffix = {{">1", ">2\r\n", ""}};
    e.enterAfter = true;
    return e;
}

struct Case {
    const char* name;
    std::string text;
    SwipeExpectation expect;
    std::vector<std::string> tracks;  // TrackVerdictKey() of tracks 1..3
};

TEST(SwipeVerdict, Table) {
    const SwipeExpectation all = Tracks(true, true, true);
    const SwipeExpectation two = Tracks(true, true, false);
    const Case cases[] = {
        {"good bank card", kBank1 + kBank2, two, {"ok", "ok", "off"}},
        {"good bank card, line break after",
         kBank1 + kBank2 + "\r\n",
         [] {
             SwipeExpectation e = Tracks(true, true, false);
             e.enterAfter = true;
             return e;
         }(),
         {"ok", "ok", "off"}},
        {"good licence", kId1 + kId2 + kId3, all, {"ok", "ok", "ok"}},
        {"good plain card", kPlain1 + kPlain2, two, {"ok", "ok", "off"}},
        {"plain track 2 alone", kPlain2, Tracks(false, true, false), {"off", "ok", "off"}},
        {"blank track 3 on a bank card", kBank1 + kBank2, all, {"ok", "ok", "missing"}},
        {"nothing read", "", two, {"missing", "missing", "off"}},
        {"track of sentinels alone", kBank1 + ";?", two, {"ok", "missing", "off"}},
        {"end sentinel lost",
         kBank1.substr(0, kBank1.size() - 1) + kBank2,
         two,
         {"bad_sentinel", "ok", "off"}},
        {"end sentinel changed to a digit",
         kBank1 + ";4111111111111111=29121010",
         two,
         {"ok", "bad_sentinel", "off"}},
        {"start sentinel changed",
         "#" + kBank1.substr(1) + kBank2,
         two,
         {"bad_sentinel", "ok", "off"}},
        {"start sentinel of track 2 changed",
         kBank1 + ":" + kBank2.substr(1),
         two,
         {"ok", "bad_sentinel", "off"}},
        {"letter on track 2",
         kBank1 + ";4111111111111111=29A2101?",
         two,
         {"ok", "bad_character", "off"}},
        {"lower case on track 1",
         "%B4111111111111111^doe/JOHN^2912101?" + kBank2,
         two,
         {"bad_character", "ok", "off"}},
        {"control byte in track 1",
         "%HOTEL\x7fROOM?" + kPlain2,
         two,
         {"bad_character", "ok", "off"}},
        {"byte beyond ASCII in track 2",
         kBank1 + ";4111111111111111=2912\xb5"
                  "01?",
         two,
         {"ok", "bad_character", "off"}},
        {"track 2 too long",
         kBank1 + ";" + std::string(39, '1') + "?",
         two,
         {"ok", "too_long", "off"}},
        {"track 2 at its limit",
         kBank1 + ";" + std::string(38, '1') + "?",
         two,
         {"ok", "ok", "off"}},
        {"track 1 too long",
         "%" + std::string(78, 'A') + "?",
         Tracks(true, false, false),
         {"too_long", "off", "off"}},
        {"track 3 too long",
         kBank2 + ";" + std::string(106, '0') + "?",
         Tracks(false, true, true),
         {"off", "ok", "too_long"}},
        {"number failing the check", kBadLuhn1 + kBadLuhn2, two, {"luhn", "luhn", "off"}},
        {"licence number needs no check", kId2, Tracks(false, true, false), {"off", "ok", "off"}},
        {"affixes as configured",
         "<1" + kBank1 + ">1<2" + kBank2 + ">2\r\n\r\n",
         WithAffixes(),
         {"ok", "ok", "missing"}},
        {"another prefix",
         "<1" + kBank1 + ">1[2" + kBank2 + ">2\r\n\r\n",
         WithAffixes(),
         {"ok", "affix_mismatch", "missing"}},
        {"no prefix at all",
         kBank1 + ">1<2" + kBank2 + ">2\r\n\r\n",
         WithAffixes(),
         {"affix_mismatch", "ok", "missing"}},
        {"suffix without its Enter",
         "<1" + kBank1 + ">1<2" + kBank2 + ">2\r\n",
         WithAffixes(),
         {"ok", "affix_mismatch", "missing"}},
        {"Enter after data missing",
         kBank1 + kBank2,
         [] {
             SwipeExpectation e = Tracks(true, true, false);
             e.enterAfter = true;
             return e;
         }(),
         {"ok", "affix_mismatch", "off"}},
        {"Enter after data not configured",
         kBank1 + kBank2 + "\r\n",
         two,
         {"ok", "affix_mismatch", "off"}},
        {"prefix where none is configured",
         "ID:" + kPlain2,
         Tracks(false, true, false),
         {"off", "affix_mismatch", "off"}},
        {"disabled track sent",
         kBank1 + kBank2,
         Tracks(false, true, false),
         {"unexpected", "ok", "off"}},
        {"all disabled, nothing sent", "", Tracks(false, false, false), {"off", "off", "off"}},
    };
    for (const Case& c : cases) {
        const SwipeVerdict v = JudgeSwipe(c.text, c.expect);
        for (int n = 1; n <= 3; ++n) {
            EXPECT_EQ(TrackVerdictKey(v.Track(n)), c.tracks[static_cast<std::size_t>(n - 1)])
                << c.name << ", track " << n;
        }
    }
}

TEST(SwipeVerdict, LengthCountsTheSentinels) {
    const SwipeVerdict v = JudgeSwipe(kBank1 + kBank2, Tracks(true, true, false));
    EXPECT_EQ(v.Track(1).length, kBank1.size());
    EXPECT_EQ(v.Track(2).length, kBank2.size());
    EXPECT_TRUE(v.Good());
}

TEST(SwipeVerdict, AnyBytesAreJudged) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) {
        bytes += static_cast<char>(i);
    }
    const SwipeVerdict v = JudgeSwipe(bytes + bytes + bytes, Tracks(true, true, true));
    EXPECT_FALSE(v.Good());
    EXPECT_FALSE(JudgeSwipe(std::string(kMaxSwipeBytes * 2, '%'), Tracks(true, true, true)).Good());
}

TEST(SwipeTally, RatesAndFaultsOfExpectedTracksOnly) {
    const SwipeExpectation e = Tracks(true, true, false);
    SwipeTally tally;
    for (int i = 0; i < 19; ++i) {
        tally.Add(JudgeSwipe(kBank1 + kBank2 + kPlain2, e));  // track 3 sent though disabled
    }
    tally.Add(JudgeSwipe(kBank2, e));
    EXPECT_EQ(tally.Swipes(), 20u);
    EXPECT_EQ(tally.GoodSwipes(), 19u);
    EXPECT_EQ(tally.Track(1).expected, 20u);
    EXPECT_EQ(tally.Track(1).good, 19u);
    EXPECT_DOUBLE_EQ(tally.Track(1).Rate(), 95.0);
    EXPECT_EQ(tally.Track(1).Faults(Fault::Missing), 1u);
    EXPECT_EQ(tally.Faults(Fault::Missing), 1u);
    EXPECT_DOUBLE_EQ(tally.Track(2).Rate(), 100.0);
    EXPECT_FALSE(tally.Track(3).HasRate());
    EXPECT_EQ(tally.Track(3).unexpected, 19u);
    EXPECT_TRUE(tally.RatesAtLeast(95.0));
    EXPECT_FALSE(tally.RatesAtLeast(95.5));
    tally.Reset();
    EXPECT_EQ(tally.Swipes(), 0u);
    EXPECT_TRUE(tally.RatesAtLeast(100.0));
}

}  // namespace
}  // namespace tarvik::card
