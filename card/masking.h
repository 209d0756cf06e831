#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "card/swipe.h"
#include "text/unicode_class.h"

namespace tarvik::card {

// Hides the card numbers of one swipe in anything shown about it.
//
// A number is read the way a person reads it, in the characters of the text's
// encoding: decimal digits of any script that may be separated by any run of what a
// person reads through (spaces of every kind, dashes, dots, format characters such
// as a zero-width space, combining marks, line breaks). A run of 12 to 19 such digits
// that passes the check-digit test is a number, whatever its issuer; inside a longer
// run, so is each stretch of 12 to 19 digits that passes it and starts like an
// issuer's number. On tracks 2 and 3 the digits where the track's layout has the
// account number are one too. Each keeps its first six and last four digits; the
// digits between become '*' (one per byte; a three-byte digit in UTF-8, such as a
// full-width one, becomes a full-width '*').
class Masker {
  public:
    // One character of the text at `at`; see unicode::Char.
    using CharReader = std::function<unicode::Char(std::string_view text, std::size_t at)>;

    // Hides the numbers any text shows, knows none beforehand. Texts are read as UTF-8
    // unless `reader` reads another encoding's characters.
    explicit Masker(CharReader reader = nullptr);
    // Also hides, wherever they stand, each bank card number the decode found (even
    // one that fails the check), each account number of tracks 2 and 3 and each number
    // in the text. A driver licence's track 2 digits are no card number and stay.
    Masker(const DecodedSwipe& decoded, std::string_view text, CharReader reader = nullptr);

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

    // The same numbers known, in texts read as UTF-8 (null) or by `reader`.
    Masker WithReader(CharReader reader) const;

    // The numbers known beforehand, as ASCII digits; sorted, no duplicates.
    const std::vector<std::string>& Numbers() const { return m_numbers; }

  private:
    struct DigitRun;
    std::vector<DigitRun> DigitRuns(std::string_view s) const;
    unicode::Char CharAt(std::string_view s, std::size_t i) const;
    // Whether s ends at i in the first bytes of a character, its rest still to come.
    bool PartialCharacterAt(std::string_view s, std::size_t i) const;
    std::string Replaced(std::string_view s, const std::vector<bool>& hidden) const;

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

    CharReader m_reader;  // null: UTF-8
    std::vector<std::string> m_numbers;
    std::vector<std::string> m_licence;  // digits of a driver licence's track 2
    std::vector<PieceRun> m_pieceRuns;
};

}  // namespace tarvik::card
