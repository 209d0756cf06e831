#pragma once

#include <cstdio>
#include <string>

namespace tarvik {

// What every host program keeps to when it talks to the reader: the window and
// tarvikctl alike.

// While a link is up a heartbeat goes out this often.
constexpr int kHeartbeatPeriodMs = 1000;
// A serial link survives this many unanswered heartbeats; the next one ends it.
constexpr int kHeartbeatMissesSurvived = 5;
// True once a serial link has missed one heartbeat answer too many.
constexpr bool HeartbeatMissesEndLink(int misses) {
    return misses > kHeartbeatMissesSurvived;
}
// After the reader has acknowledged a restore of its factory settings, its
// configuration is read again this much later.
constexpr int kRequeryDelayMs = 200;

// The line above each swiped card's text: block 7 is "<- - - - - 0007 - - - - ->".
inline std::string SwipeSeparator(int block) {
    char line[40];
    std::snprintf(line, sizeof line, "<- - - - - %4.4d - - - - ->", block);
    return line;
}

}  // namespace tarvik
