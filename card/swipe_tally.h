#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "card/swipe_verdict.h"

namespace tarvik::card {

// How one track fared over many swipes.
struct TrackTally {
    std::uint64_t expected = 0;    // swipes that should have carried it
    std::uint64_t good = 0;        // of those, well read
    std::uint64_t unexpected = 0;  // swipes that carried it although it is disabled
    std::array<std::uint64_t, kFaultKinds> faults{};  // expected swipes with each fault
    std::uint64_t ambiguous = 0;   // swipes left out: a block that may or may not be it
    std::uint64_t luhnFailed = 0;  // bank card numbers failing the check: not a fault

    std::uint64_t Faults(Fault f) const { return faults[static_cast<std::size_t>(f)]; }
    // The read rate: well read out of expected. Only when any was expected.
    bool HasRate() const { return expected > 0; }
    // In tenths of a percent, rounded down, so a rate below a gate never shows as the
    // gate and 100.0 means every one read well: 113 of 119 is 949, 1999 of 2000 is 999.
    std::uint64_t RateTenths() const;
    double Rate() const { return static_cast<double>(RateTenths()) / 10.0; }  // 94.9
    std::string RateText() const;                                             // "94.9"
};

// A track's result fields, each named once, in the order every report lists them: the
// window's report (JSON and CSV) and tarvikctl's summary read them here, so the two
// cannot drift apart. `visit(key, value)` is called with a count (std::uint64_t), the
// read rate (TrackRate) and the faults (FaultCounts, in kAllFaults order).
struct TrackRate {
    const TrackTally& tally;  // no rate unless HasRate()
};
using FaultCounts = std::array<std::uint64_t, kFaultKinds>;
template <typename Visit>
void VisitTrackFields(const TrackTally& t, Visit&& visit) {
    visit("expected", t.expected);
    visit("good", t.good);
    visit("rate_percent", TrackRate{t});
    visit("unexpected", t.unexpected);
    visit("faults", static_cast<const FaultCounts&>(t.faults));
    visit("ambiguous", t.ambiguous);
    visit("luhn_failed", t.luhnFailed);
}

// Writes the fields into a JSON object `j`, of a JSON library with nlohmann's interface:
// the rate a number or null, the faults an object by FaultKey.
template <typename Json>
struct TrackFieldsJson {
    Json& j;
    void operator()(const char* key, std::uint64_t n) const { j[key] = n; }
    void operator()(const char* key, const TrackRate& r) const {
        j[key] = r.tally.HasRate() ? Json(r.tally.Rate()) : Json(nullptr);
    }
    void operator()(const char* key, const FaultCounts& counts) const {
        Json faults = Json::object();
        for (std::size_t i = 0; i < kFaultKinds; ++i) {
            faults[FaultKey(kAllFaults[i])] = counts[i];
        }
        j[key] = faults;
    }
};

// Counts over swipes' verdicts, no card data. A disabled track's faults are not
// counted, nor an ambiguous block's: the rate and the fault counts are of the same
// swipes.
class SwipeTally {
  public:
    void Add(const SwipeVerdict& v);
    // A swipe not judged: it was under way when the test began.
    void Skip() { ++m_skipped; }
    void Reset() { *this = SwipeTally(); }

    // Swipes judged; skipped ones are not among them.
    std::uint64_t Swipes() const { return m_swipes; }
    std::uint64_t GoodSwipes() const { return m_goodSwipes; }
    // Swipes with a block that fits two tracks equally well.
    std::uint64_t AmbiguousSwipes() const { return m_ambiguous; }
    std::uint64_t Skipped() const { return m_skipped; }
    // Swipes whose bank card number fails its check digit on any track.
    std::uint64_t LuhnFailedSwipes() const { return m_luhnFailed; }
    const TrackTally& Track(int number) const {
        return m_tracks[static_cast<std::size_t>(number - 1)];
    }
    // Faults of a kind over all tracks.
    std::uint64_t Faults(Fault f) const;
    // Every track with a rate reaches `percent`.
    bool RatesAtLeast(double percent) const;

  private:
    std::uint64_t m_swipes = 0;
    std::uint64_t m_goodSwipes = 0;
    std::uint64_t m_ambiguous = 0;
    std::uint64_t m_skipped = 0;
    std::uint64_t m_luhnFailed = 0;
    std::array<TrackTally, 3> m_tracks{};
};

}  // namespace tarvik::card
