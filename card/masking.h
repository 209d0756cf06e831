#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "card/swipe.h"

namespace tarvik::card {

// Hides the card numbers of one swipe in anything shown about it.
class Masker {
  public:
    Masker() = default;  // hides nothing
    // The numbers hidden: each bank card number the decode found, and each run of 12
    // to 19 digits in the text that passes the check-digit test (a card number the
    // decode could not place), except the runs of a driver licence's track 2.
    Masker(const DecodedSwipe& decoded, std::string_view text);

    // s with every occurrence of a hidden number masked as MaskNumber does; where
    // occurrences overlap, each hides its own middle. Hidden numbers are 12 digits
    // or more, so the first six of each stay: digits that an escape such as \x04
    // or \u0004 puts in front of a number are never touched, and text can be
    // masked after it has been escaped for output.
    std::string Apply(std::string_view s) const;

    // Sorted by length, then value; no duplicates.
    const std::vector<std::string>& Numbers() const { return m_numbers; }

  private:
    void Add(std::string number);

    std::vector<std::string> m_numbers;
};

}  // namespace tarvik::card
