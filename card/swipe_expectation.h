#pragma once

#include "card/swipe_verdict.h"

namespace tarvik {
struct ReaderConfig;
}

namespace tarvik::card {

// What a swipe should look like under this configuration: enabled tracks, the affixes
// as the reader puts them around each track (a suffix's Enter included), Enter after
// data. The window's swipe test and `tarvikctl test` both judge by it.
SwipeExpectation SwipeExpectationOf(const ReaderConfig& config);

// Its affixes alone, as decoding a swipe wants them.
ReaderAffixes ReaderAffixesOf(const ReaderConfig& config);

}  // namespace tarvik::card
