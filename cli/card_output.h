#pragma once

#include <iosfwd>
#include <string>

#include <nlohmann/json.hpp>

#include "card/swipe.h"
#include "cli/config_model.h"

namespace tarvik::cli {

// The reader's prefixes and suffixes as the bytes it puts around each track.
card::ReaderAffixes TrackAffixes(const ReaderConfig& config);

// The "decoded" object of a card: its kind and fields, unmasked.
nlohmann::json DecodedJson(const card::DecodedSwipe& decoded);

// One swiped card with its decoded fields: a JSON line {"card", "text", "decoded"},
// or the separator, the text and the fields as plain lines. Unless unmask is set,
// no card number appears anywhere in what is printed, the text included.
void PrintDecodedCard(std::ostream& out, bool json, int number, const std::string& text,
                      const card::ReaderAffixes& affixes, bool unmask);

}  // namespace tarvik::cli
