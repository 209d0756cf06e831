#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik::card {

// What the reader puts before and after each track, as bytes (markers resolved).
// Known to the caller from the reader's configuration; empty when unknown.
struct ReaderAffixes {
    std::array<std::string, 3> prefix;  // tracks 1..3
    std::array<std::string, 3> suffix;
};

// One track found in a swipe's text.
struct Track {
    int number = 0;      // 1, 2 or 3
    char sentinel = 0;   // the start sentinel: '%', ';' or '+'
    std::string data;    // between the start and the end sentinel
    bool ended = false;  // the end sentinel '?' was there
    std::size_t at = 0;  // where the start sentinel stands in the swipe's text

    // The track as it was read: start sentinel, data and, when there, '?'.
    std::string Text() const;
};

struct SplitSwipe {
    std::vector<Track> tracks;  // at most one per number, in the order read
    // Bytes that were neither a track, a known prefix or suffix, nor a line break.
    bool otherBytes = false;
};

// Only this much of a swipe is looked at; real swipes are a few hundred bytes.
constexpr std::size_t kMaxSwipeBytes = 16 * 1024;

// Finds the tracks in one swipe's text. A track starts at '%', ';' or '+' and ends
// at '?', at a line break, at a byte that no track holds or at the next start
// sentinel. '%' is track 1 (track 3 once track 1 or 2 is taken), ';' track 2
// (track 3 once track 2 is taken), '+' track 3; a known prefix right before a
// start sentinel names the track itself.
SplitSwipe SplitTracks(std::string_view text, const ReaderAffixes& affixes = {});

}  // namespace tarvik::card
