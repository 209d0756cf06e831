#include "card/masking.h"

#include <algorithm>

#include "card/card_number.h"

namespace tarvik::card {

namespace {

// A run of digits as a person reads it, wherever its digits stand in the text.
struct DigitRun {
    std::string digits;               // ASCII
    std::vector<std::size_t> at;      // where each digit starts
    std::vector<std::size_t> length;  // its bytes: 1, or 3 for a full-width digit
    std::size_t start = 0;
    bool open = false;  // it reaches the end of the text and may go on
};

constexpr char kWideAsterisk[] = "\xEF\xBC\x8A";
// Enough of a run that goes on into the next piece to find any number it ends.
constexpr std::size_t kMaxCarry = 128;

// The digit's bytes at s[i] (0 when none there) and its value.
std::size_t DigitAt(std::string_view s, std::size_t i, char& value) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= '0' && b <= '9') {
        value = static_cast<char>(b);
        return 1;
    }
    // U+FF10..U+FF19, the full-width digits.
    if (b == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBC) {
        const auto c = static_cast<unsigned char>(s[i + 2]);
        if (c >= 0x90 && c <= 0x99) {
            value = static_cast<char>('0' + (c - 0x90));
            return 3;
        }
    }
    return 0;
}

// Past one separator that may stand between the digits of a number: a space, a
// dash, one line break, a no-break space, an en dash, an ideographic space or a
// full-width hyphen.
std::size_t PastSeparator(std::string_view s, std::size_t i) {
    if (i >= s.size()) {
        return i;
    }
    if (s[i] == ' ' || s[i] == '-' || s[i] == '\n') {
        return i + 1;
    }
    if (s[i] == '\r') {
        return i + 1 < s.size() && s[i + 1] == '\n' ? i + 2 : i + 1;
    }
    for (const std::string_view sep :
         {"\xC2\xA0", "\xE2\x80\x93", "\xE3\x80\x80", "\xEF\xBC\x8D"}) {
        if (s.compare(i, sep.size(), sep) == 0) {
            return i + sep.size();
        }
    }
    return i;
}

// Whether s ends at i in the first bytes of a character, its rest still to come.
bool PartialCharacterAt(std::string_view s, std::size_t i) {
    if (i >= s.size()) {
        return false;
    }
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t need = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (need == 0 || b > 0xF4 || s.size() - i >= need) {
        return false;
    }
    for (std::size_t k = i + 1; k < s.size(); ++k) {
        if ((static_cast<unsigned char>(s[k]) & 0xC0) != 0x80) {
            return false;
        }
    }
    return true;
}

std::vector<DigitRun> DigitRuns(std::string_view s) {
    std::vector<DigitRun> runs;
    std::size_t i = 0;
    while (i < s.size()) {
        char value = 0;
        std::size_t n = DigitAt(s, i, value);
        if (n == 0) {
            ++i;
            continue;
        }
        DigitRun run;
        run.start = i;
        for (;;) {
            run.digits += value;
            run.at.push_back(i);
            run.length.push_back(n);
            i += n;
            const std::size_t next = PastSeparator(s, i);
            if (next >= s.size() || PartialCharacterAt(s, next)) {
                // The next piece may go on with a digit, also after a line break or
                // where a character was cut.
                run.open = true;
                break;
            }
            n = DigitAt(s, next, value);
            if (n == 0) {
                break;
            }
            i = next;
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

}  // namespace

Masker::Masker(const DecodedSwipe& decoded, std::string_view text) {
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
    }
    // The numbers of the text, to be found again in the fields decoded from it.
    for (const DigitRun& run : DigitRuns(text)) {
        FindNumbers(run.digits, [&](std::size_t from, std::size_t length) {
            Add(run.digits.substr(from, length));
        });
    }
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

namespace {

// s with the bytes marked hidden replaced, one for one: a full-width digit by a
// full-width '*', whose first two bytes are the same.
std::string Replaced(std::string_view s, const std::vector<bool>& hidden) {
    std::string out(s);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!hidden[i]) {
            continue;
        }
        char value = 0;
        if (DigitAt(s, i, value) == 3) {
            out.replace(i, 3, kWideAsterisk);
        } else {
            out[i] = '*';
        }
    }
    return out;
}

}  // namespace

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
    std::string next;
    if (!runs.empty() && runs.back().open) {
        const DigitRun& run = runs.back();
        std::size_t from = run.start;
        for (std::size_t k = 0; k < run.at.size() && whole.size() - from > kMaxCarry; ++k) {
            from = run.at[k];
        }
        next = whole.substr(from);
    }
    carry = std::move(next);
    return out;
}

}  // namespace tarvik::card
