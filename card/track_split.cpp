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
        const char c = text[pos];

        if (lastTrack != 0) {
            // The suffix of the track just read, or failing that any other one.
            const int own = lastTrack - 1;
            lastTrack = 0;
            std::size_t skip = 0;
            for (int k : {own, 0, 1, 2}) {
                if (StartsWith(text, pos, affixes.suffix[k])) {
                    skip = affixes.suffix[k].size();
                    break;
                }
            }
            if (skip > 0) {
                pos += skip;
                continue;
            }
        }

        // A prefix counts only right before a start sentinel: elsewhere the same
        // bytes may be data.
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
        if (prefixTrack != 0) {
            hint = prefixTrack;
            pos += affixes.prefix[prefixTrack - 1].size();
            continue;
        }

        if (c == '\r' || c == '\n') {
            ++pos;
            continue;
        }
        if (!IsStartSentinel(c)) {
            out.otherBytes = true;
            hint = 0;
            ++pos;
            continue;
        }
        // Two start sentinels in a row: the first belongs to something unknown
        // before the track, such as a prefix the caller did not name.
        if (pos + 1 < text.size() && IsStartSentinel(text[pos + 1])) {
            out.otherBytes = true;
            ++pos;
            continue;
        }

        Track track;
        track.sentinel = c;
        track.at = pos;
        std::size_t end = pos + 1;
        while (end < text.size() && text[end] != '?' && !EndsTrack(text[end], c)) {
            ++end;
        }
        track.data.assign(text.substr(pos + 1, end - pos - 1));
        track.ended = end < text.size() && text[end] == '?';
        pos = track.ended ? end + 1 : end;

        int number = 0;
        if (hint != 0 && Fits(hint, c) && !taken[hint]) {
            number = hint;
        } else if (c == '%') {
            number = !taken[1] && !taken[2] && !taken[3] ? 1 : 3;
        } else if (c == ';') {
            number = !taken[2] && !taken[3] ? 2 : 3;
        } else {
            number = 3;
        }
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
