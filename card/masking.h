#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "card/swipe.h"

namespace tarvik::card {

// Hides the card numbers of one swipe in anything shown about it.
//
// A number is read the way a person reads it: digits (ASCII or full-width) that may
// be separated by single spaces, dashes or line breaks (also a no-break space, an en
// dash, an ideographic space or a full-width hyphen). A run of 12 to 19 such
// digits that passes the check-digit test is a number; inside a longer run, so is
// each stretch of 12 to 19 digits that passes it and starts like an issuer's
// number. Each keeps its first six and last four digits; the digits between become
// '*' (a full-width digit a full-width '*').
class Masker {
  public:
    Masker() = default;  // hides the numbers any text shows, knows none beforehand
    // Also hides, wherever they stand, each bank card number the decode found (even
    // one that fails the check) and each number in the text. A driver licence's
    // track 2 digits are no card number and stay.
    Masker(const DecodedSwipe& decoded, std::string_view text);

    // s with every number hidden. Bytes are only ever replaced, one for one.
    std::string Apply(std::string_view s) const;

    // For a card whose text arrives in pieces: `carry` holds what the earlier pieces
    // ended with (empty for a new card) and is updated. Digits that run on to the
    // end of a piece (also when a separator, a line break or part of a character
    // ends it) are hidden from their seventh on, since where the number ends is not
    // known yet; its rest in the next piece is hidden with it.
    //
    // With `rest`, it is also given the masker for all else shown of that piece (its
    // decoded fields, its tracks): one that also hides those digits this hid of a run
    // going over the piece's ends, wherever they appear.
    std::string ApplyPiece(std::string_view piece, std::string& carry,
                           Masker* rest = nullptr) const;

    // The numbers known beforehand, as ASCII digits; sorted, no duplicates.
    const std::vector<std::string>& Numbers() const { return m_numbers; }

  private:
    void Add(std::string number);
    bool IsLicence(std::string_view digits) const;
    // Calls found(from, length) for each number in a run's digits.
    template <typename Found>
    void FindNumbers(const std::string& digits, Found found) const;
    // Which bytes of s to hide; with `openEnd` a run reaching the end of s may go on.
    std::vector<bool> Hidden(std::string_view s, bool openEnd) const;

    // The digits of a piece's run that went over its ends, and which it hid.
    struct PieceRun {
        std::string digits;
        std::vector<bool> hidden;
    };

    std::vector<std::string> m_numbers;
    std::vector<std::string> m_licence;  // digits of a driver licence's track 2
    std::vector<PieceRun> m_pieceRuns;
};

}  // namespace tarvik::card
