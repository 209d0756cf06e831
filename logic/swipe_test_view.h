#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "card/swipe_verdict.h"

namespace tarvik {

class SwipeTestSession;

// What the Swipe test window shows, decided here so that both windows only put it
// on the screen. Holds counts and verdicts; card bytes only in `bytes`, masked unless
// the operator unmasked them.

constexpr int kDefaultThresholdPercent = 95;

// How a track's bar is drawn.
enum class BarState {
    None,  // nothing expected yet: no colour
    Pass,  // the rate reaches the threshold (green)
    Fail,  // below it (red)
};

// The bar's fill for each state, the same in both windows: a green and a red that
// white text and a light window both stand apart from, and a neutral grey.
struct BarColour {
    int r, g, b;
};
BarColour ColourOf(BarState state);

struct TrackRow {
    std::string label;  // "Track 1"
    bool hasRate = false;
    std::string rate;  // "90.0 %", rounded down so a failing rate never shows the threshold; "—"
    int fill = 0;      // 0..100, the bar's length
    BarState state = BarState::None;
    std::uint64_t good = 0;
    std::uint64_t expected = 0;
    // "90/100 good", or "not expected" for a track the reader has off and never sent.
    std::string goodText;
    struct FaultCount {
        card::Fault fault;
        const char* name;  // "missing", "bad sentinel", ...
        std::uint64_t count;
    };
    std::array<FaultCount, card::kFaultKinds> faults{};
    std::uint64_t unexpected = 0;  // read although disabled
    // Every fault kind's count in one line, and the unexpected reads where there are any.
    std::string faultText;
};

struct ByteRow {
    std::string offset;  // since the swipe's first byte: "12.5 ms"
    std::string hex;     // "3B", "**" for a hidden digit
    std::string text;    // the character, an escape, or "*"
};

struct SwipeTestView {
    int threshold = kDefaultThresholdPercent;  // as clamped to 0..100
    std::array<TrackRow, 3> tracks;
    std::uint64_t swipes = 0;
    std::uint64_t goodSwipes = 0;
    std::string totals;  // "100 swipes, 90 good"
    // Every track with a rate reaches the threshold (and at least one has a rate).
    bool pass = false;
    std::string status;          // "Counting swipes", "Counting swipes: 12 to go", "Not counting"
    std::vector<ByteRow> bytes;  // the last swipe
};

SwipeTestView ViewOf(const SwipeTestSession& session, int thresholdPercent, bool unmasked);

// The report's format follows the file name the operator chose: ".csv" (any case) is
// CSV, anything else JSON.
enum class ReportKind { Csv, Json };
ReportKind ReportKindOf(const std::string& fileName);
// Counts and verdicts in that format; no card data.
std::string ReportOf(const SwipeTestSession& session, ReportKind kind);

}  // namespace tarvik
