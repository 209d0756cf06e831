#include "text/unicode_class.h"

#include <algorithm>
#include <iterator>

namespace tarvik::unicode {

namespace {

struct CodeRange {
    char32_t first;
    char32_t last;
};

#include "unicode_tables.inc"

template <std::size_t N>
bool In(const CodeRange (&table)[N], char32_t c) {
    const CodeRange* end = table + N;
    const CodeRange* r =
        std::upper_bound(table, end, c, [](char32_t v, const CodeRange& x) { return v < x.first; });
    return r != table && c <= std::prev(r)->last;
}

}  // namespace

int DigitValue(char32_t c) {
    if (c < 0x80) {
        return c >= '0' && c <= '9' ? static_cast<int>(c - '0') : -1;
    }
    const CodeRange* end = std::end(k_digit_zero);
    const CodeRange* r =
        std::upper_bound(std::begin(k_digit_zero), end, c,
                         [](char32_t v, const CodeRange& x) { return v < x.first; });
    if (r == std::begin(k_digit_zero)) {
        return -1;
    }
    const char32_t zero = std::prev(r)->first;
    return c - zero <= 9 ? static_cast<int>(c - zero) : -1;
}

bool IsInvisible(char32_t c) {
    return In(k_format, c) || In(k_separator, c);
}

bool IsGroupSeparator(char32_t c) {
    return In(k_space, c) || In(k_dash, c) || In(k_dot, c) || In(k_format, c) || In(k_mark, c);
}

Char DecodeUtf8(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        return {1, b0};
    }
    std::size_t n = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    long c = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        c = b0 & 0x0F;
        if (b0 == 0xE0) {
            lo = 0xA0;  // no overlong forms
        } else if (b0 == 0xED) {
            hi = 0x9F;  // no surrogates
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        c = b0 & 0x07;
        if (b0 == 0xF0) {
            lo = 0x90;
        } else if (b0 == 0xF4) {
            hi = 0x8F;
        }
    } else {
        return {1, -1};
    }
    if (i + n > s.size()) {
        return {1, -1};
    }
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) {
            return {1, -1};
        }
        c = (c << 6) | (b & 0x3F);
    }
    return {n, c};
}

}  // namespace tarvik::unicode
