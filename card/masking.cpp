#include "card/masking.h"

#include <algorithm>

#include "card/card_number.h"

namespace tarvik::card {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Every maximal run of digits in s.
std::vector<std::string_view> DigitRuns(std::string_view s) {
    std::vector<std::string_view> runs;
    std::size_t i = 0;
    while (i < s.size()) {
        if (!IsDigit(s[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < s.size() && IsDigit(s[i])) {
            ++i;
        }
        runs.push_back(s.substr(start, i - start));
    }
    return runs;
}

bool ShorterOrLess(const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

}  // namespace

Masker::Masker(const DecodedSwipe& decoded, std::string_view text) {
    if (decoded.kind == CardKind::Bank) {
        Add(decoded.bank.track1Pan);
        Add(decoded.bank.track2Pan);
    }
    std::vector<std::string_view> licenceRuns;
    if (decoded.kind == CardKind::Aamva) {
        if (const Track* t2 = decoded.FindTrack(2)) {
            licenceRuns = DigitRuns(t2->data);
        }
    }
    for (std::string_view run : DigitRuns(text)) {
        if (run.size() >= 12 && run.size() <= 19 && LuhnValid(run) &&
            std::find(licenceRuns.begin(), licenceRuns.end(), run) == licenceRuns.end()) {
            Add(std::string(run));
        }
    }
}

void Masker::Add(std::string number) {
    if (number.empty()) {
        return;
    }
    const auto at = std::lower_bound(m_numbers.begin(), m_numbers.end(), number, ShorterOrLess);
    if (at == m_numbers.end() || *at != number) {
        m_numbers.insert(at, std::move(number));
    }
}

std::string Masker::Apply(std::string_view s) const {
    std::string out(s);
    if (m_numbers.empty()) {
        return out;
    }
    std::vector<bool> hidden(s.size(), false);
    // One pass per length present: at each place, a binary search among the
    // numbers of that length.
    auto group = m_numbers.begin();
    while (group != m_numbers.end()) {
        const std::size_t length = group->size();
        const auto groupEnd = std::find_if(
            group, m_numbers.end(), [length](const std::string& n) { return n.size() != length; });
        const ShownDigits shown = ShownDigitsFor(length);
        for (std::size_t i = 0; i + length <= s.size(); ++i) {
            if (!IsDigit(s[i])) {
                continue;
            }
            const std::string_view piece = s.substr(i, length);
            const auto hit = std::lower_bound(
                group, groupEnd, piece,
                [](const std::string& n, std::string_view p) { return std::string_view(n) < p; });
            if (hit != groupEnd && *hit == piece) {
                for (std::size_t k = i + shown.first; k + shown.last < i + length; ++k) {
                    hidden[k] = true;
                }
            }
        }
        group = groupEnd;
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (hidden[i]) {
            out[i] = '*';
        }
    }
    return out;
}

}  // namespace tarvik::card
