#include "card/swipe_expectation.h"

#include "protocol/affix.h"
#include "protocol/reader_config.h"

namespace tarvik::card {

ReaderAffixes ReaderAffixesOf(const ReaderConfig& config) {
    ReaderAffixes affixes;
    for (std::size_t t = 0; t < 3; ++t) {
        const int prefixField = 2 * static_cast<int>(t) + 1;
        affixes.prefix[t] = AffixFieldBytes(AffixFieldAt(config.affixes, prefixField));
        affixes.suffix[t] = AffixFieldBytes(AffixFieldAt(config.affixes, prefixField + 1));
    }
    return affixes;
}

SwipeExpectation SwipeExpectationOf(const ReaderConfig& config) {
    SwipeExpectation e;
    for (std::size_t t = 0; t < 3; ++t) {
        e.enabled[t] = config.tracks[t] != 0;
    }
    e.affixes = ReaderAffixesOf(config);
    e.enterAfter = config.swipeEnter != 0;
    return e;
}

}  // namespace tarvik::card
