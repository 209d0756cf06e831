#include "card/track_split.h"

namespace tarvik::card {

namespace {

bool IsStartSentinel(char c) {
    return c == '%' || c == ';' || c == '+';
}

bool StartsWith(std::string_view text, std::size_t at, std::string_view what) {
    return !what.empty() && text.size() - at >= what.size() && text.substr(at, what.size()) == what;
}

// A byte that ends a track without its end sentinel. Track data is printable
// ASCII; a new start sentinel means the end sentinel was lost. Track 1 holds the
// full character set, so '+' stays data there.
bool EndsTrack(char c, char sentinel) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E) {
        return true;
    }
    return c == '%' || c == ';' || (c == '+' && sentinel != '%');
}

// Whether a track of this number may begin with this sentinel.
bool Fits(int number, char sentinel) {
    return number == 3 || (number == 1 && sentinel == '%') || (number == 2 && sentinel == ';');
}

// The length of the suffix at `pos`: the just-read track's own, or failing that
// any other one; 0 when none is there.
std::size_t SuffixAt(std::string_view text, std::size_t pos, const ReaderAffixes& affixes,
                     int lastTrack) {
    for (int k : {lastTrack - 1, 0, 1, 2}) {
        if (StartsWith(text, pos, affixes.suffix[k])) {
            return affixes.suffix[k].size();
        }
    }
    return 0;
}

// The track whose prefix stands at `pos`, 0 for none. A prefix counts only right
// before a start sentinel: elsewhere the same bytes may be data.
int PrefixAt(std::string_view text, std::size_t pos, const ReaderAffixes& affixes,
             const bool (&taken)[4]) {
    int prefixTrack = 0;
    for (int k = 0; k < 3; ++k) {
        const std::string& p = affixes.prefix[k];
        const bool here = StartsWith(text, pos, p) && pos + p.size() < text.size() &&
                          IsStartSentinel(text[pos + p.size()]);
        // Tracks may share a prefix: the first one not read yet is meant.
        if (here && (prefixTrack == 0 || (taken[prefixTrack] && !taken[k + 1]))) {
            prefixTrack = k + 1;
        }
    }
    return prefixTrack;
}

// The track starting at the sentinel at `pos`; `pos` moves past it.
Track ReadTrack(std::string_view text, std::size_t& pos) {
    Track track;
    track.sentinel = text[pos];
    track.at = pos;
    std::size_t end = pos + 1;
    while (end < text.size() && text[end] != '?' && !EndsTrack(text[end], track.sentinel)) {
        ++end;
    }
    track.data.assign(text.substr(pos + 1, end - pos - 1));
    track.ended = end < text.size() && text[end] == '?';
    pos = track.ended ? end + 1 : end;
    return track;
}

// The number of a track started by `sentinel`, given the prefix's hint and the
// numbers taken.
int TrackNumber(char sentinel, int hint, const bool (&taken)[4]) {
    if (hint != 0 && Fits(hint, sentinel) && !taken[hint]) {
        return hint;
    }
    if (sentinel == '%') {
        return !taken[1] && !taken[2] && !taken[3] ? 1 : 3;
    }
    if (sentinel == ';') {
        return !taken[2] && !taken[3] ? 2 : 3;
    }
    return 3;
}

}  // namespace

std::string Track::Text() const {
    std::string out(1, sentinel);
    out += data;
    if (ended) {
        out += '?';
    }
    return out;
}

SplitSwipe SplitTracks(std::string_view text, const ReaderAffixes& affixes) {
    if (text.size() > kMaxSwipeBytes) {
        text = text.substr(0, kMaxSwipeBytes);
    }
    SplitSwipe out;
    bool taken[4] = {};
    int hint = 0;       // track named by the prefix just passed
    int lastTrack = 0;  // track just read, whose suffix may follow
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (lastTrack != 0) {
            const std::size_t suffix = SuffixAt(text, pos, affixes, lastTrack);
            lastTrack = 0;
            if (suffix > 0) {
                pos += suffix;
                continue;
            }
        }
        if (const int prefixTrack = PrefixAt(text, pos, affixes, taken); prefixTrack != 0) {
            hint = prefixTrack;
            pos += affixes.prefix[prefixTrack - 1].size();
            continue;
        }
        const char c = text[pos];
        if (c == '\r' || c == '\n') {
            ++pos;
            continue;
        }
        // Not a track; nor is the first of two start sentinels in a row, which
        // belongs to something unknown before the track, such as a prefix the
        // caller did not name.
        if (!IsStartSentinel(c) || (pos + 1 < text.size() && IsStartSentinel(text[pos + 1]))) {
            out.otherBytes = true;
            hint = IsStartSentinel(c) ? hint : 0;
            ++pos;
            continue;
        }
        Track track = ReadTrack(text, pos);
        const int number = TrackNumber(c, hint, taken);
        hint = 0;
        if (taken[number]) {
            out.otherBytes = true;
            continue;
        }
        taken[number] = true;
        track.number = number;
        lastTrack = number;
        out.tracks.push_back(std::move(track));
    }
    return out;
}

}  // namespace tarvik::card
