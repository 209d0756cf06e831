#include "card/masking.h"

#include <algorithm>

#include "card/card_number.h"

namespace tarvik::card {

// A run of digits as a person reads it, wherever its digits stand in the text.
struct Masker::DigitRun {
    std::string digits;               // ASCII
    std::vector<std::size_t> at;      // where each digit starts
    std::vector<std::size_t> length;  // its bytes
    std::size_t start = 0;
    bool open = false;  // it reaches the end of the text and may go on
};

namespace {

constexpr char kWideAsterisk[] = "\xEF\xBC\x8A";
// Enough of a run that goes on into the next piece to find any number it ends.
constexpr std::size_t kMaxCarry = 128;
// The longest account number.
constexpr std::size_t kMaxNumber = 19;

// The value of the digit c is, or -1.
int DigitOf(const unicode::Char& c) {
    return c.codePoint < 0 ? -1 : unicode::DigitValue(static_cast<char32_t>(c.codePoint));
}

// Whether these three bytes are the code point in UTF-8.
bool IsUtf8Of(std::string_view bytes, long codePoint) {
    return codePoint >= 0x800 && codePoint <= 0xFFFF &&
           static_cast<unsigned char>(bytes[0]) == (0xE0 | (codePoint >> 12)) &&
           static_cast<unsigned char>(bytes[1]) == (0x80 | ((codePoint >> 6) & 0x3F)) &&
           static_cast<unsigned char>(bytes[2]) == (0x80 | (codePoint & 0x3F));
}

bool IsStartSentinel(char c) {
    return c == '+' || c == ';';
}

// What a person reads through between the digits of a number; line breaks too.
bool Separates(const unicode::Char& c) {
    return c.codePoint == '\r' || c.codePoint == '\n' ||
           (c.codePoint >= 0 && unicode::IsGroupSeparator(static_cast<char32_t>(c.codePoint)));
}

}  // namespace

unicode::Char Masker::CharAt(std::string_view s, std::size_t i) const {
    unicode::Char c = m_reader ? m_reader(s, i) : unicode::DecodeUtf8(s, i);
    if (c.length == 0 || c.length > s.size() - i) {
        c = {1, -1};
    }
    return c;
}

bool Masker::PartialCharacterAt(std::string_view s, std::size_t i) const {
    if (i >= s.size() || s.size() - i > 3 || static_cast<unsigned char>(s[i]) < 0x80) {
        return false;
    }
    for (std::size_t k = i; k < s.size(); ++k) {
        if (CharAt(s, k).codePoint >= 0) {
            return false;
        }
    }
    return true;
}

std::vector<Masker::DigitRun> Masker::DigitRuns(std::string_view s) const {
    // Past any run of separators from i, with one line break at most (CR LF is one):
    // a blank line ends a number.
    auto pastSeparators = [&](std::size_t i) {
        bool lineBreak = false;
        while (i < s.size()) {
            const unicode::Char c = CharAt(s, i);
            if (!Separates(c)) {
                break;
            }
            if (c.codePoint == '\r' || c.codePoint == '\n') {
                const bool crLf = c.codePoint == '\n' && i > 0 && s[i - 1] == '\r';
                if (lineBreak && !crLf) {
                    break;
                }
                lineBreak = true;
            }
            i += c.length;
        }
        return i;
    };
    std::vector<DigitRun> runs;
    std::size_t i = 0;
    while (i < s.size()) {
        unicode::Char c = CharAt(s, i);
        int value = DigitOf(c);
        if (value < 0) {
            i += c.length;
            continue;
        }
        DigitRun run;
        run.start = i;
        for (;;) {
            run.digits += static_cast<char>('0' + value);
            run.at.push_back(i);
            run.length.push_back(c.length);
            i += c.length;
            const std::size_t next = pastSeparators(i);
            if (next >= s.size() || PartialCharacterAt(s, next)) {
                // The next piece may go on with a digit, also after a separator or
                // where a character was cut.
                run.open = true;
                break;
            }
            c = CharAt(s, next);
            value = DigitOf(c);
            if (value < 0) {
                break;
            }
            i = next;
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

Masker::Masker(CharReader reader) : m_reader(std::move(reader)) {}

Masker::Masker(const DecodedSwipe& decoded, std::string_view text, CharReader reader)
    : m_reader(std::move(reader)) {
    if (decoded.kind == CardKind::Bank) {
        Add(decoded.bank.track1Pan);
        Add(decoded.bank.track2Pan);
    }
    if (decoded.kind == CardKind::Aamva) {
        if (const Track* t2 = decoded.FindTrack(2)) {
            for (const DigitRun& run : DigitRuns(t2->data)) {
                m_licence.push_back(run.digits);
            }
        }
        m_licence.push_back(decoded.aamva.iin + decoded.aamva.idNumber);
    } else {
        // Where the layout of tracks 2 and 3 has the account number (track 3 behind
        // its two-digit format code), whatever its issuer.
        for (const Track& t : decoded.tracks) {
            if (t.number != 2 && t.number != 3) {
                continue;
            }
            std::size_t from = t.number == 3 ? 2 : 0;
            std::size_t end = from;
            while (end < t.data.size() && t.data[end] >= '0' && t.data[end] <= '9') {
                ++end;
            }
            if (from >= end) {
                continue;
            }
            const std::string digits = t.data.substr(from, end - from);
            if (digits.size() >= 12 && digits.size() <= kMaxNumber) {
                Add(digits);
                continue;
            }
            // More digits than a number: the longest start that passes the check.
            for (std::size_t n = kMaxNumber; n >= 12 && n <= digits.size(); --n) {
                if (LuhnValid(std::string_view(digits).substr(0, n))) {
                    Add(digits.substr(0, n));
                    break;
                }
            }
        }
    }
    // The numbers of the text, to be found again in the fields decoded from it.
    for (const DigitRun& run : DigitRuns(text)) {
        FindNumbers(run.digits, [&](std::size_t from, std::size_t length) {
            Add(run.digits.substr(from, length));
        });
    }
}

Masker Masker::WithReader(CharReader reader) const {
    Masker m = *this;
    m.m_reader = std::move(reader);
    return m;
}

void Masker::Add(std::string number) {
    if (number.empty()) {
        return;
    }
    const auto at = std::lower_bound(m_numbers.begin(), m_numbers.end(), number);
    if (at == m_numbers.end() || *at != number) {
        m_numbers.insert(at, std::move(number));
    }
}

bool Masker::IsLicence(std::string_view digits) const {
    return std::any_of(m_licence.begin(), m_licence.end(), [digits](const std::string& l) {
        return l.find(digits) != std::string::npos;
    });
}

template <typename Found>
void Masker::FindNumbers(const std::string& d, Found found) const {
    const std::size_t n = d.size();
    if (n >= 12 && n <= 19 && LuhnValid(d) && !IsLicence(d)) {
        found(0, n);
        return;
    }
    // Inside a longer run: what starts like an issuer's number and passes.
    for (std::size_t i = 0; i + 12 <= n; ++i) {
        for (std::size_t len = 12; len <= 19 && i + len <= n; ++len) {
            const std::string_view sub = std::string_view(d).substr(i, len);
            if (LuhnValid(sub) && BrandOf(sub) != Brand::Unknown && !IsLicence(sub)) {
                found(i, len);
            }
        }
    }
}

std::vector<bool> Masker::Hidden(std::string_view s, bool openEnd) const {
    std::vector<bool> hidden(s.size(), false);
    for (const DigitRun& run : DigitRuns(s)) {
        const std::string& d = run.digits;
        const std::size_t n = d.size();
        auto hide = [&](std::size_t from, std::size_t length) {
            const ShownDigits shown = ShownDigitsFor(length);
            for (std::size_t k = from + shown.first; k + shown.last < from + length; ++k) {
                hidden[run.at[k]] = true;
            }
        };
        for (const std::string& number : m_numbers) {
            for (std::size_t p = d.find(number); p != std::string::npos;
                 p = d.find(number, p + 1)) {
                hide(p, number.size());
            }
        }
        FindNumbers(d, hide);
        // Right after a track's start sentinel the layout has the account number,
        // on track 3 ('+') behind its two-digit format code.
        if (run.start > 0 && IsStartSentinel(s[run.start - 1]) && !(openEnd && run.open)) {
            const std::size_t from = s[run.start - 1] == '+' ? 2 : 0;
            for (std::size_t len = std::min(n - std::min(n, from), kMaxNumber); len >= 12; --len) {
                const std::string_view number = std::string_view(d).substr(from, len);
                if (IsLicence(number)) {
                    break;
                }
                if (from + len == n || LuhnValid(number)) {
                    hide(from, len);
                    break;
                }
            }
        }
        for (const PieceRun& piece : m_pieceRuns) {
            const std::string& p = piece.digits;
            // This run shows part of the piece's run...
            for (std::size_t at = p.find(d); at != std::string::npos; at = p.find(d, at + 1)) {
                for (std::size_t k = 0; k < n; ++k) {
                    hidden[run.at[k]] = hidden[run.at[k]] || piece.hidden[at + k];
                }
            }
            // ...or all of it with more around.
            for (std::size_t at = d.find(p); at != std::string::npos; at = d.find(p, at + 1)) {
                for (std::size_t k = 0; k < p.size(); ++k) {
                    hidden[run.at[at + k]] = hidden[run.at[at + k]] || piece.hidden[k];
                }
            }
        }
        if (openEnd && run.open) {
            for (std::size_t k = 6; k < n; ++k) {
                hidden[run.at[k]] = true;
            }
        }
    }
    return hidden;
}

// s with the characters marked hidden replaced, byte for byte: a three-byte digit in
// UTF-8 (a full-width one) by a full-width '*', whose first two bytes are the same.
std::string Masker::Replaced(std::string_view s, const std::vector<bool>& hidden) const {
    std::string out(s);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!hidden[i]) {
            continue;
        }
        const unicode::Char c = CharAt(s, i);
        const std::size_t n = c.length;
        if (n == 3 && IsUtf8Of(s.substr(i, 3), c.codePoint)) {
            out.replace(i, 3, kWideAsterisk);
        } else {
            out.replace(i, n, std::string(n, '*'));
        }
    }
    return out;
}

std::string Masker::Apply(std::string_view s) const {
    return Replaced(s, Hidden(s, false));
}

std::string Masker::ApplyPiece(std::string_view piece, std::string& carry, Masker* rest) const {
    const std::string whole = carry + std::string(piece);
    const std::vector<bool> hidden = Hidden(whole, true);
    const std::vector<DigitRun> runs = DigitRuns(whole);
    if (rest != nullptr) {
        *rest = *this;
        for (const DigitRun& run : runs) {
            if (run.start >= carry.size() && !run.open) {
                continue;  // within the piece: its numbers are known without the rest
            }
            PieceRun p;
            for (std::size_t k = 0; k < run.at.size(); ++k) {
                // A digit begun before the piece is none in the piece's own text.
                if (run.at[k] >= carry.size()) {
                    p.digits += run.digits[k];
                    p.hidden.push_back(hidden[run.at[k]]);
                }
            }
            if (std::find(p.hidden.begin(), p.hidden.end(), true) != p.hidden.end()) {
                rest->m_pieceRuns.push_back(std::move(p));
            }
        }
    }
    // Masked with what came before, so that a digit the cut went through is hidden
    // in its bytes of this piece as well.
    std::string out = Replaced(whole, hidden).substr(carry.size());
    // What may still be the start of a number goes on to the next piece.
    // With the start sentinel before it, and a character cut at the end, whose rest
    // may be a digit.
    std::string next;
    if (!runs.empty() && runs.back().open) {
        const DigitRun& run = runs.back();
        std::size_t from = run.start;
        for (std::size_t k = 0; k < run.at.size() && whole.size() - from > kMaxCarry; ++k) {
            from = run.at[k];
        }
        if (from == run.start && from > 0 && IsStartSentinel(whole[from - 1])) {
            --from;
        }
        next = whole.substr(from);
    } else {
        std::size_t from = whole.size();
        for (std::size_t k = whole.size() >= 3 ? whole.size() - 3 : 0; k < whole.size(); ++k) {
            if (PartialCharacterAt(whole, k)) {
                from = k;
                break;
            }
        }
        if (from > 0 && IsStartSentinel(whole[from - 1])) {
            --from;
        }
        next = whole.substr(from);
    }
    carry = std::move(next);
    return out;
}

}  // namespace tarvik::card
