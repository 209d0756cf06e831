#include "card/bank_card.h"

namespace tarvik::card {

namespace {

// Card numbers on stripes are 12 to 19 digits. Below that, whatever is masked
// would show more than it hides.
constexpr std::size_t kMinPan = 12;
constexpr std::size_t kMaxPan = 19;

std::string_view Trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') {
        s.remove_prefix(1);
    }
    while (!s.empty() && s.back() == ' ') {
        s.remove_suffix(1);
    }
    return s;
}

bool DigitsAt(std::string_view s, std::size_t at, std::size_t count) {
    return s.size() >= at + count && IsDigits(s.substr(at, count));
}

// After the number: expiry YYMM and service code, each of which the card may
// replace by a field separator. Whatever follows is discretionary data.
void ParseTail(std::string_view tail, char separator, BankTrack& out) {
    std::size_t at = 0;
    if (DigitsAt(tail, at, 4)) {
        out.expiry.assign(tail.substr(at, 4));
        at += 4;
    } else if (at < tail.size() && tail[at] == separator) {
        ++at;
    } else {
        return;
    }
    if (DigitsAt(tail, at, 3)) {
        out.serviceCode.assign(tail.substr(at, 3));
    }
}

// The number up to the separator: false unless it is 12..19 digits followed by it.
bool TakePan(std::string_view data, char separator, std::size_t& end, BankTrack& out) {
    end = data.find(separator);
    if (end == std::string_view::npos) {
        return false;
    }
    const std::string_view pan = data.substr(0, end);
    if (pan.size() < kMinPan || pan.size() > kMaxPan || !IsDigits(pan)) {
        return false;
    }
    out.pan.assign(pan);
    return true;
}

const char* InterchangeMeaning(char d) {
    switch (d) {
        case '1':
            return "international interchange";
        case '2':
            return "international interchange, chip to be used";
        case '5':
            return "national interchange only";
        case '6':
            return "national interchange only, chip to be used";
        case '7':
            return "no interchange except by bilateral agreement";
        case '9':
            return "test card";
        default:
            return "reserved interchange value";
    }
}

const char* AuthorisationMeaning(char d) {
    switch (d) {
        case '0':
            return "normal authorisation";
        case '2':
            return "authorisation online by the issuer";
        case '4':
            return "authorisation online by the issuer unless bilaterally agreed";
        default:
            return "reserved authorisation value";
    }
}

const char* ServicesMeaning(char d) {
    switch (d) {
        case '0':
            return "no restrictions, PIN required";
        case '1':
            return "no restrictions";
        case '2':
            return "goods and services only";
        case '3':
            return "ATM only, PIN required";
        case '4':
            return "cash only";
        case '5':
            return "goods and services only, PIN required";
        case '6':
            return "no restrictions, PIN where the terminal can";
        case '7':
            return "goods and services only, PIN where the terminal can";
        default:
            return "reserved services value";
    }
}

}  // namespace

bool ParseBankTrack1(std::string_view data, BankTrack& out) {
    out = BankTrack{};
    if (data.empty() || data[0] != 'B') {
        return false;
    }
    data.remove_prefix(1);
    std::size_t end = 0;
    if (!TakePan(data, '^', end, out)) {
        return false;
    }
    data.remove_prefix(end + 1);
    const std::size_t nameEnd = data.find('^');
    std::string_view name = data.substr(0, nameEnd);
    while (!name.empty() && name.back() == ' ') {
        name.remove_suffix(1);
    }
    out.name.assign(name);
    if (nameEnd != std::string_view::npos) {
        ParseTail(data.substr(nameEnd + 1), '^', out);
    }
    return true;
}

bool ParseBankTrack2(std::string_view data, BankTrack& out) {
    out = BankTrack{};
    std::size_t end = 0;
    if (!TakePan(data, '=', end, out)) {
        return false;
    }
    ParseTail(data.substr(end + 1), '=', out);
    return true;
}

std::string FormatExpiry(std::string_view yymm) {
    if (yymm.size() != 4 || !IsDigits(yymm)) {
        return {};
    }
    const int month = (yymm[2] - '0') * 10 + (yymm[3] - '0');
    if (month < 1 || month > 12) {
        return {};
    }
    std::string out = "20";
    out += yymm.substr(0, 2);
    out += '-';
    out += yymm.substr(2, 2);
    return out;
}

std::string ServiceCodeMeaning(std::string_view code) {
    if (code.size() != 3 || !IsDigits(code)) {
        return {};
    }
    std::string out = InterchangeMeaning(code[0]);
    out += "; ";
    out += AuthorisationMeaning(code[1]);
    out += "; ";
    out += ServicesMeaning(code[2]);
    return out;
}

void SplitName(std::string_view name, BankCard& card) {
    const std::size_t slash = name.find('/');
    if (slash == std::string_view::npos) {
        return;
    }
    card.surname.assign(Trim(name.substr(0, slash)));
    std::string_view rest = name.substr(slash + 1);
    const std::size_t dot = rest.find('.');
    if (dot != std::string_view::npos) {
        card.title.assign(Trim(rest.substr(dot + 1)));
        rest = rest.substr(0, dot);
    }
    card.givenName.assign(Trim(rest));
}

}  // namespace tarvik::card
