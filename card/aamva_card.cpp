#include "card/aamva_card.h"

#include <algorithm>

#include "card/card_number.h"

namespace tarvik::card {

namespace {

constexpr std::size_t kIinLength = 6;
constexpr std::size_t kMaxIdLength = 13;
constexpr std::size_t kCityLength = 13;
constexpr std::size_t kNameLength = 35;
constexpr std::size_t kMaxOverflow = 5;

std::string Trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') {
        s.remove_prefix(1);
    }
    while (!s.empty() && s.back() == ' ') {
        s.remove_suffix(1);
    }
    return std::string(s);
}

// A field of fixed place and width; whatever of it the track holds.
std::string Slice(std::string_view s, std::size_t at, std::size_t width) {
    return at < s.size() ? Trimmed(s.substr(at, width)) : std::string();
}

std::vector<std::string> SplitAt(std::string_view s, char separator) {
    std::vector<std::string> parts;
    while (true) {
        const std::size_t at = s.find(separator);
        std::string part = Trimmed(s.substr(0, at));
        if (!part.empty()) {
            parts.push_back(std::move(part));
        }
        if (at == std::string_view::npos) {
            return parts;
        }
        s.remove_prefix(at + 1);
    }
}

// A variable field of at most `width` characters: it ends at '^', or without one
// when it fills its width.
std::string_view TakeField(std::string_view& rest, std::size_t width) {
    const std::size_t sep = rest.find('^');
    if (sep != std::string_view::npos && sep <= width) {
        const std::string_view field = rest.substr(0, sep);
        rest.remove_prefix(sep + 1);
        return field;
    }
    const std::string_view field = rest.substr(0, width);
    rest.remove_prefix(field.size());
    return field;
}

int TwoDigits(std::string_view s, std::size_t at) {
    return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

bool IsLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// "19800119" -> "1980-01-19"; empty when it is no date.
std::string FormatBirthDate(std::string_view d) {
    if (d.size() != 8 || !IsDigits(d)) {
        return {};
    }
    const int year = TwoDigits(d, 0) * 100 + TwoDigits(d, 2);
    const int month = TwoDigits(d, 4);
    const int day = TwoDigits(d, 6);
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return {};
    }
    const int days = kDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
    if (day < 1 || day > days) {
        return {};
    }
    std::string out(d.substr(0, 4));
    out += '-';
    out += d.substr(4, 2);
    out += '-';
    out += d.substr(6, 2);
    return out;
}

void ApplyExpiry(AamvaCard& card) {
    card.expiryRule = ExpiryRule::Invalid;
    card.expiry.clear();
    if (card.expiryRaw.size() != 4) {
        return;
    }
    const std::string year = "20" + card.expiryRaw.substr(0, 2);
    const int month = TwoDigits(card.expiryRaw, 2);
    if (month >= 1 && month <= 12) {
        card.expiryRule = ExpiryRule::Month;
        card.expiry = year + "-" + card.expiryRaw.substr(2, 2);
        return;
    }
    switch (month) {
        case 77:
            card.expiryRule = ExpiryRule::NonExpiring;
            return;
        case 88:
            card.expiryRule = ExpiryRule::EndOfBirthMonth;
            break;
        case 99:
            card.expiryRule = ExpiryRule::Birthday;
            break;
        default:
            return;
    }
    if (!card.birthDate.empty()) {
        card.expiry = year + "-" + card.birthDate.substr(5, 2);
    }
}

}  // namespace

const char* ExpiryRuleKey(ExpiryRule rule) {
    switch (rule) {
        case ExpiryRule::NonExpiring:
            return "non_expiring";
        case ExpiryRule::EndOfBirthMonth:
            return "end_of_birth_month";
        case ExpiryRule::Birthday:
            return "birthday";
        case ExpiryRule::Month:
        case ExpiryRule::Invalid:
            break;
    }
    return nullptr;
}

bool ParseAamvaTrack1(std::string_view data, AamvaCard& card) {
    auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    if (data.size() < 3 || !upper(data[0]) || !upper(data[1])) {
        return false;
    }
    card.hasTrack1 = true;
    card.state.assign(data.substr(0, 2));
    std::string_view rest = data.substr(2);
    card.city = Trimmed(TakeField(rest, kCityLength));
    const std::string_view name = TakeField(rest, kNameLength);
    card.name = Trimmed(name);
    card.nameParts = SplitAt(name, '$');
    const std::string_view address = rest.substr(0, rest.find('^'));
    card.address = Trimmed(address);
    card.addressLines = SplitAt(address, '$');
    return true;
}

bool ParseAamvaTrack2(std::string_view data, AamvaCard& card) {
    const std::size_t sep = data.find('=');
    if (sep == std::string_view::npos || sep < kIinLength || sep > kIinLength + kMaxIdLength ||
        !IsDigits(data.substr(0, sep)) || data.substr(0, 3) != "636") {
        return false;
    }
    card.hasTrack2 = true;
    card.iin.assign(data.substr(0, kIinLength));
    card.idNumber.assign(data.substr(kIinLength, sep - kIinLength));
    std::string_view rest = data.substr(sep + 1);
    auto digits = [&rest](std::size_t n) {
        const std::string_view part = rest.substr(0, n);
        if (part.size() != n || !IsDigits(part)) {
            return std::string();
        }
        rest.remove_prefix(n);
        return std::string(part);
    };
    card.expiryRaw = digits(4);
    if (!card.expiryRaw.empty()) {
        card.birthRaw = digits(8);
        card.birthDate = FormatBirthDate(card.birthRaw);
    }
    if (!card.birthRaw.empty() && !rest.empty() && rest[0] != '=') {
        const std::string_view overflow = rest.substr(0, std::min(rest.find('='), kMaxOverflow));
        // The number goes on here when it is longer than its place before the
        // separator: it is one number to whoever reads it.
        if (IsDigits(overflow)) {
            card.idNumber.append(overflow);
        }
    }
    ApplyExpiry(card);
    return true;
}

void ParseAamvaTrack3(std::string_view data, AamvaCard& card) {
    card.hasTrack3 = true;
    card.templateVersion = Slice(data, 0, 1);
    card.securityVersion = Slice(data, 1, 1);
    card.postalCode = Slice(data, 2, 11);
    card.licenceClass = Slice(data, 13, 2);
    card.restrictions = Slice(data, 15, 10);
    card.endorsements = Slice(data, 25, 4);
    card.sex = Slice(data, 29, 1);
    card.height = Slice(data, 30, 3);
    card.weight = Slice(data, 33, 3);
    card.hairColour = Slice(data, 36, 3);
    card.eyeColour = Slice(data, 39, 3);
}

bool IsJurisdiction(std::string_view code) {
    static constexpr std::string_view kCodes[] = {
        // States and the federal district.
        "AL", "AK", "AZ", "AR", "CA", "CO", "CT", "DE", "DC", "FL", "GA", "HI", "ID", "IL", "IN",
        "IA", "KS", "KY", "LA", "ME", "MD", "MA", "MI", "MN", "MS", "MO", "MT", "NE", "NV", "NH",
        "NJ", "NM", "NY", "NC", "ND", "OH", "OK", "OR", "PA", "RI", "SC", "SD", "TN", "TX", "UT",
        "VT", "VA", "WA", "WV", "WI", "WY",
        // Territories.
        "AS", "GU", "MP", "PR", "VI",
        // Provinces and territories of Canada.
        "AB", "BC", "MB", "NB", "NL", "NS", "NT", "NU", "ON", "PE", "QC", "SK", "YT"};
    return std::find(std::begin(kCodes), std::end(kCodes), code) != std::end(kCodes);
}

const char* SexMeaning(std::string_view sex) {
    if (sex == "1" || sex == "M") {
        return "male";
    }
    if (sex == "2" || sex == "F") {
        return "female";
    }
    return "";
}

}  // namespace tarvik::card
