#include "card/card_number.h"

namespace tarvik::card {

namespace {

// The number's first `count` digits as an integer; -1 when it is shorter.
long Leading(std::string_view digits, std::size_t count) {
    if (digits.size() < count) {
        return -1;
    }
    long value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        value = value * 10 + (digits[i] - '0');
    }
    return value;
}

bool InRange(std::string_view digits, std::size_t count, long low, long high) {
    const long v = Leading(digits, count);
    return v >= low && v <= high;
}

}  // namespace

bool IsDigits(std::string_view s) {
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

bool LuhnValid(std::string_view digits) {
    if (digits.size() < 2 || !IsDigits(digits)) {
        return false;
    }
    int sum = 0;
    bool twice = false;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        int d = *it - '0';
        if (twice) {
            d *= 2;
            if (d > 9) {
                d -= 9;
            }
        }
        sum += d;
        twice = !twice;
    }
    return sum % 10 == 0;
}

// Published issuer ranges; the more specific ones first where they nest.
Brand BrandOf(std::string_view digits) {
    if (digits.empty() || !IsDigits(digits)) {
        return Brand::Unknown;
    }
    if (InRange(digits, 2, 34, 34) || InRange(digits, 2, 37, 37)) {
        return Brand::Amex;
    }
    if (digits[0] == '4') {
        return Brand::Visa;
    }
    if (InRange(digits, 4, 2200, 2204)) {
        return Brand::Mir;
    }
    if (InRange(digits, 2, 51, 55) || InRange(digits, 4, 2221, 2720)) {
        return Brand::Mastercard;
    }
    if (InRange(digits, 4, 3528, 3589)) {
        return Brand::Jcb;
    }
    if (InRange(digits, 3, 300, 305) || InRange(digits, 4, 3095, 3095) ||
        InRange(digits, 2, 36, 36) || InRange(digits, 2, 38, 39)) {
        return Brand::Diners;
    }
    if (InRange(digits, 4, 6011, 6011) || InRange(digits, 3, 644, 649) ||
        InRange(digits, 2, 65, 65)) {
        return Brand::Discover;
    }
    if (InRange(digits, 2, 62, 62)) {
        return Brand::UnionPay;
    }
    if (InRange(digits, 2, 50, 50) || InRange(digits, 2, 56, 58) ||
        InRange(digits, 4, 6304, 6304) || InRange(digits, 4, 6759, 6759) ||
        InRange(digits, 4, 6761, 6763)) {
        return Brand::Maestro;
    }
    return Brand::Unknown;
}

const char* BrandKey(Brand brand) {
    switch (brand) {
        case Brand::Visa:
            return "visa";
        case Brand::Mastercard:
            return "mastercard";
        case Brand::Amex:
            return "amex";
        case Brand::Discover:
            return "discover";
        case Brand::Diners:
            return "diners";
        case Brand::Jcb:
            return "jcb";
        case Brand::UnionPay:
            return "unionpay";
        case Brand::Maestro:
            return "maestro";
        case Brand::Mir:
            return "mir";
        case Brand::Unknown:
            break;
    }
    return "unknown";
}

const char* BrandName(Brand brand) {
    switch (brand) {
        case Brand::Visa:
            return "Visa";
        case Brand::Mastercard:
            return "Mastercard";
        case Brand::Amex:
            return "American Express";
        case Brand::Discover:
            return "Discover";
        case Brand::Diners:
            return "Diners Club";
        case Brand::Jcb:
            return "JCB";
        case Brand::UnionPay:
            return "UnionPay";
        case Brand::Maestro:
            return "Maestro";
        case Brand::Mir:
            return "Mir";
        case Brand::Unknown:
            break;
    }
    return "unknown";
}

ShownDigits ShownDigitsFor(std::size_t length) {
    if (length >= 12) {
        return {6, 4};
    }
    if (length >= 8) {
        return {0, 4};
    }
    return {0, 0};
}

std::string MaskNumber(std::string_view digits) {
    const ShownDigits shown = ShownDigitsFor(digits.size());
    std::string out(digits);
    for (std::size_t i = shown.first; i + shown.last < out.size(); ++i) {
        out[i] = '*';
    }
    return out;
}

}  // namespace tarvik::card
