#pragma once

#include <string_view>
#include <vector>

#include "card/aamva_card.h"
#include "card/bank_card.h"
#include "card/track_split.h"

namespace tarvik::card {

enum class CardKind { Unknown, Bank, Aamva };

const char* CardKindKey(CardKind kind);  // "bank", "aamva", "unknown"

// One swipe's text, decoded. Only what the tracks hold is filled in.
struct DecodedSwipe {
    CardKind kind = CardKind::Unknown;
    std::vector<Track> tracks;
    bool otherBytes = false;  // text besides the tracks, affixes and line breaks
    BankCard bank;            // kind Bank
    AamvaCard aamva;          // kind Aamva

    const Track* FindTrack(int number) const;
};

// Any bytes decode to something; only the first kMaxSwipeBytes are looked at.
DecodedSwipe DecodeSwipe(std::string_view text, const ReaderAffixes& affixes = {});

}  // namespace tarvik::card
