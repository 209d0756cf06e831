#include "card/track_split.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvik::card {
namespace {

// "1:%ABC? 2:;123?" : the tracks found, by number and text as read.
std::string Summary(const SplitSwipe& s) {
    std::string out;
    for (const Track& t : s.tracks) {
        if (!out.empty()) {
            out += ' ';
        }
        out += std::to_string(t.number) + ":" + t.Text();
    }
    if (s.otherBytes) {
        out += " +other";
    }
    return out;
}

TEST(TrackSplit, TracksAmongLineBreaksAndAffixes) {
    ReaderAffixes stxEtx;
    stxEtx.prefix = {"\x02", "\x02", "\x02"};
    stxEtx.suffix = {"\x03", "\x03", "\x03"};
    ReaderAffixes sentinelLike;
    sentinelLike.prefix = {"%A", ";", ""};
    sentinelLike.suffix = {"?", "", ""};
    ReaderAffixes track3Only;
    track3Only.prefix = {"", "", "T3:"};

    const struct {
        const char* name;
        std::string text;
        ReaderAffixes affixes;
        const char* tracks;
    } cases[] = {
        {"three tracks", "%A1?;22?;333?", {}, "1:%A1? 2:;22? 3:;333?"},
        {"track 3 with '+'", ";22?+333?", {}, "2:;22? 3:+333?"},
        {"track 3 with '%' after track 2", ";22?%333?", {}, "2:;22? 3:%333?"},
        {"line breaks between and after", "%A1?\r\n;22?\r\n\r\n", {}, "1:%A1? 2:;22?"},
        {"markers named by the caller", "\x02%A1?\x03\r\n\x02;22?\x03\r\n", stxEtx,
         "1:%A1? 2:;22?"},
        {"markers not named", "\x02%A1?\x03", {}, "1:%A1? +other"},
        {"prefixes that look like sentinels", "%A%B1?\?;;22?", sentinelLike, "1:%B1? 2:;22?"},
        {"doubled sentinel without affixes", "%%B1?;;22?", {}, "1:%B1? 2:;22? +other"},
        {"a prefix names the track", "T3:%333?", track3Only, "3:%333?"},
        {"prefix bytes elsewhere are text", "T3:", track3Only, " +other"},
        {"no end sentinel: next track starts", "%A1;22?", {}, "1:%A1 2:;22?"},
        {"no end sentinel: line break", "%A1\r\n;22", {}, "1:%A1 2:;22"},
        {"no end sentinel: control byte", ";22\x01", {}, "2:;22 +other"},
        {"a fourth track is left out", "%1?;2?;3?;4?", {}, "1:%1? 2:;2? 3:;3? +other"},
        {"text only", "hello", {}, " +other"},
        {"empty", "", {}, ""},
        {"a lone sentinel", "%", {}, "1:%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Summary(SplitTracks(c.text, c.affixes)), c.tracks) << c.name;
    }
}

TEST(TrackSplit, LooksAtABoundedPrefixOfHugeInput) {
    std::string text = ";22?";
    text += std::string(kMaxSwipeBytes, 'x');
    text += "%A1?";
    const SplitSwipe s = SplitTracks(text);
    ASSERT_EQ(s.tracks.size(), 1u);
    EXPECT_EQ(s.tracks[0].number, 2);
}

}  // namespace
}  // namespace tarvik::card
