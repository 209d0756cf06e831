#include "card/swipe_verdict.h"

#include <string>
#include <vector>

#include "card/card_number.h"
#include "card/swipe.h"

namespace tarvik::card {

namespace {

bool StartsWith(std::string_view s, std::string_view what) {
    return s.size() >= what.size() && s.compare(0, what.size(), what) == 0;
}

bool EndsWith(std::string_view s, std::string_view what) {
    return s.size() >= what.size() && s.compare(s.size() - what.size(), what.size(), what) == 0;
}

// The six-bit alphabet of track 1 (and of a track 3 that starts with '%'): space to
// '_', the sentinels excepted.
bool SixBit(char c) {
    return c >= 0x20 && c <= 0x5F && c != '%' && c != '?';
}

// The five-bit set of tracks 2 and 3: digits and the separators ':' '<' '=' '>'.
bool FiveBit(char c) {
    return c >= '0' && c <= '>' && c != ';' && c != '?';
}

bool SentinelFits(int number, char sentinel) {
    switch (number) {
        case 1:
            return sentinel == '%';
        case 2:
            return sentinel == ';';
        default:
            return sentinel == '%' || sentinel == ';' || sentinel == '+';
    }
}

void JudgeTrack(const Track& t, TrackVerdict& v) {
    v.length = t.Text().size();
    if (!t.ended || !SentinelFits(t.number, t.sentinel)) {
        v.Add(Fault::BadSentinel);
    }
    const bool sixBit = t.sentinel == '%';
    for (char c : t.data) {
        if (!(sixBit ? SixBit(c) : FiveBit(c))) {
            v.Add(Fault::BadCharacter);
            break;
        }
    }
    if (v.length > kTrackLimits[static_cast<std::size_t>(t.number - 1)]) {
        v.Add(Fault::TooLong);
    }
}

// A track the reader read, with where it stands in the text.
struct Placed {
    const Track* track;
    TrackVerdict* verdict;
    std::size_t begin;  // its start sentinel
    std::size_t end;    // just past its last byte
};

// The bytes between two tracks (or before the first, or after the last) must be the
// earlier one's suffix and the later one's prefix, and at the end the swipe's Enter.
// What is left over is a track whose start sentinel was lost when a track that should
// stand there is missing and an end sentinel is among them; else a wrong affix.
void JudgeGap(std::string_view gap, const Placed* before, const Placed* after,
              const SwipeExpectation& expect, SwipeVerdict& v) {
    std::string_view rest = gap;
    bool beforeOk = true;
    bool afterOk = true;
    // A byte no track holds cut the track short: when its end sentinel follows on the
    // same line, the track went on past a bad character.
    if (before != nullptr && !before->track->ended && before->verdict->present) {
        const std::size_t q = rest.find('?');
        if (q != std::string_view::npos && rest.substr(0, q).find_first_of("\r\n") == rest.npos) {
            TrackVerdict& t = *before->verdict;
            t.faults &= ~TrackVerdict::Bit(Fault::BadSentinel);
            t.Add(Fault::BadCharacter);
            t.length += q + 1;
            if (t.length > kTrackLimits[static_cast<std::size_t>(before->track->number - 1)]) {
                t.Add(Fault::TooLong);
            }
            rest.remove_prefix(q + 1);
        }
    }
    if (before != nullptr) {
        const std::string& suffix = expect.affixes.suffix[before->track->number - 1];
        if (StartsWith(rest, suffix)) {
            rest.remove_prefix(suffix.size());
        } else {
            beforeOk = false;
        }
    }
    if (after != nullptr) {
        const std::string& prefix = expect.affixes.prefix[after->track->number - 1];
        if (EndsWith(rest, prefix)) {
            rest.remove_suffix(prefix.size());
        } else {
            afterOk = false;
        }
    } else if (expect.enterAfter && before != nullptr) {
        if (EndsWith(rest, "\r\n")) {
            rest.remove_suffix(2);
        } else {
            beforeOk = false;
        }
    }

    if (!rest.empty()) {
        const int from = before != nullptr ? before->track->number : 0;
        const int to = after != nullptr ? after->track->number : 4;
        TrackVerdict* lost = nullptr;
        if (rest.find('?') != std::string_view::npos) {
            for (int n = from + 1; n < to && lost == nullptr; ++n) {
                TrackVerdict& t = v.tracks[static_cast<std::size_t>(n - 1)];
                if (t.expected && !t.present) {
                    lost = &t;
                }
            }
        }
        if (lost != nullptr) {
            lost->present = true;
            lost->length = rest.size();
            lost->Add(Fault::BadSentinel);
        } else if (after != nullptr) {
            afterOk = false;
        } else {
            beforeOk = false;
        }
    }
    if (!beforeOk && before != nullptr) {
        before->verdict->Add(Fault::AffixMismatch);
    }
    if (!afterOk && after != nullptr) {
        after->verdict->Add(Fault::AffixMismatch);
    }
}

}  // namespace

const char* FaultKey(Fault fault) {
    switch (fault) {
        case Fault::Missing:
            return "missing";
        case Fault::BadSentinel:
            return "bad_sentinel";
        case Fault::BadCharacter:
            return "bad_character";
        case Fault::TooLong:
            return "too_long";
        case Fault::Luhn:
            return "luhn";
        case Fault::AffixMismatch:
            break;
    }
    return "affix_mismatch";
}

const char* FaultName(Fault fault) {
    switch (fault) {
        case Fault::Missing:
            return "missing";
        case Fault::BadSentinel:
            return "bad sentinel";
        case Fault::BadCharacter:
            return "bad character";
        case Fault::TooLong:
            return "too long";
        case Fault::Luhn:
            return "Luhn";
        case Fault::AffixMismatch:
            break;
    }
    return "affix mismatch";
}

std::string TrackVerdictKey(const TrackVerdict& t) {
    if (!t.expected) {
        return t.present ? "unexpected" : "off";
    }
    if (t.Good()) {
        return "ok";
    }
    std::string out;
    for (Fault f : kAllFaults) {
        if (t.Has(f)) {
            if (!out.empty()) {
                out += '+';
            }
            out += FaultKey(f);
        }
    }
    return out;
}

bool SwipeVerdict::Good() const {
    for (const TrackVerdict& t : tracks) {
        if (t.expected && !t.Good()) {
            return false;
        }
    }
    return true;
}

SwipeVerdict JudgeSwipe(std::string_view text, const SwipeExpectation& expect) {
    if (text.size() > kMaxSwipeBytes) {
        text = text.substr(0, kMaxSwipeBytes);
    }
    const DecodedSwipe d = DecodeSwipe(text, expect.affixes);
    SwipeVerdict v;
    for (std::size_t i = 0; i < 3; ++i) {
        v.tracks[i].expected = expect.enabled[i];
    }

    std::vector<Placed> placed;
    for (const Track& t : d.tracks) {
        TrackVerdict& tv = v.tracks[static_cast<std::size_t>(t.number - 1)];
        // A track of sentinels alone is what a reader sends for one it could not read.
        tv.present = !t.data.empty();
        if (tv.present) {
            JudgeTrack(t, tv);
        }
        placed.push_back({&t, &tv, t.at, t.at + t.Text().size()});
    }
    if (d.kind == CardKind::Bank) {
        if (d.bank.hasTrack1 && !LuhnValid(d.bank.track1Pan)) {
            v.tracks[0].Add(Fault::Luhn);
        }
        if (d.bank.hasTrack2 && !LuhnValid(d.bank.track2Pan)) {
            v.tracks[1].Add(Fault::Luhn);
        }
    }

    std::size_t at = 0;
    for (std::size_t i = 0; i <= placed.size(); ++i) {
        const Placed* before = i > 0 ? &placed[i - 1] : nullptr;
        const Placed* after = i < placed.size() ? &placed[i] : nullptr;
        const std::size_t end = after != nullptr ? after->begin : text.size();
        if (before != nullptr || after != nullptr) {
            JudgeGap(text.substr(at, end - at), before, after, expect, v);
        }
        if (after != nullptr) {
            at = after->end;
        }
    }

    for (TrackVerdict& t : v.tracks) {
        if (t.expected && !t.present) {
            t.Add(Fault::Missing);
        }
    }
    return v;
}

}  // namespace tarvik::card
