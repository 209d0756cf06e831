#pragma once

#include <string>
#include <vector>

// Card texts and what they show masked: shared by the card library's tests and the
// end-to-end tests of `watch --decode`.
namespace tarvik::card::test {

struct MaskingCase {
    const char* name;
    const char* text;
    const char* masked;
    const char* number;  // the card number in it as plain digits; "" when none
};

inline constexpr MaskingCase kMaskingCases[] = {
    {"spaced", "card 4111 1111 1111 1111 end", "card 4111 11** **** 1111 end", "4111111111111111"},
    {"amex in its groups", "3782 822463 10005", "3782 82**** *0005", "378282246310005"},
    {"dashed", "5500-0055-5555-5559", "5500-00**-****-5559", "5500005555555559"},
    {"on track 3 behind +01", "+014111111111111111?", "+01411111******1111?", "4111111111111111"},
    {"inside a longer run of digits", "0000411111111111111199", "0000411111******111199",
     "4111111111111111"},
    {"full-width digits",
     "\uFF14\uFF11\uFF11\uFF11\uFF11\uFF11\uFF11\uFF11\uFF11\uFF11\uFF11\uFF11\uFF11\uFF11\uFF11"
     "\uFF11",
     "\uFF14\uFF11\uFF11\uFF11\uFF11\uFF11\uFF0A\uFF0A\uFF0A\uFF0A\uFF0A\uFF0A\uFF11\uFF11\uFF11"
     "\uFF11",
     "4111111111111111"},
    {"split by CR LF", "4111 1111\r\n1111 1111\r\n", "4111 11**\r\n**** 1111\r\n",
     "4111111111111111"},
    {"ideographic spaces", "４１１１\u3000１１１１\u3000１１１１\u3000１１１１",
     "４１１１\u3000１１＊＊\u3000＊＊＊＊\u3000１１１１", "4111111111111111"},
    {"full-width hyphens", "５５００\uFF0D００５５\uFF0D５５５５\uFF0D５５５９",
     "５５００\uFF0D００＊＊\uFF0D＊＊＊＊\uFF0D５５５９", "5500005555555559"},
    {"en dashes", "4111\u20131111\u20131111\u20131111", "4111\u201311**\u2013****\u20131111",
     "4111111111111111"},
    {"no-break spaces", "3782\u00A0822463\u00A010005", "3782\u00A082****\u00A0*0005",
     "378282246310005"},
    {"bank tracks: expiry and service code stay",
     "%B4111111111111111^DOE/JOHN^2912101?;4111111111111111=2912101?",
     "%B411111******1111^DOE/JOHN^2912101?;411111******1111=2912101?", "4111111111111111"},
    {"dates and a 10-digit phone number stay", "born 1985-06-15 call 555-123-4567",
     "born 1985-06-15 call 555-123-4567", ""},
    {"a licence number with its overflow stays", ";6360261234567890123=30121985061545678?",
     ";6360261234567890123=30121985061545678?", ""},
};

// One card's text in two pieces with a pause between, as the link hands them on, and
// what each piece shows masked.
struct SplitCase {
    const char* name;
    const char* pieces[2];
    const char* shown[2];
    const char* number;
};

inline constexpr SplitCase kSplitCases[] = {
    {"after twelve digits of track 2",
     {";555555555555", "4444=2912101?\r\n"},
     {";555555******", "4444=2912101?\r\n"},
     "5555555555554444"},
    {"after six digits of track 2",
     {";555555", "5555554444=2912101?\r\n"},
     {";555555", "******4444=2912101?\r\n"},
     "5555555555554444"},
    {"at a line break",
     {"%B4111 1111\r\n", "1111 1111^X/Y^2912?\r\n"},
     {"%B4111 11**\r\n", "**** 1111^X/Y^2912?\r\n"},
     "4111111111111111"},
    {"between CR and LF",
     {"%B4111 1111\r", "\n1111 1111^X/Y^2912?\r\n"},
     {"%B4111 11**\r", "\n**** 1111^X/Y^2912?\r\n"},
     "4111111111111111"},
    // A full-width digit and its '*' share their first two bytes.
    {"inside a full-width digit",
     {"４１１１１１\xEF\xBC",
      "\x91"
      "１１１１１１１１１ end\r\n"},
     {"４１１１１１\xEF\xBC",
      "\x8A"
      "＊＊＊＊＊１１１１ end\r\n"},
     "4111111111111111"},
    {"inside an ideographic space",
     {"４１１１\xE3\x80",
      "\x80"
      "１１１１\u3000１１１１\u3000１１１１ end\r\n"},
     {"４１１１\xE3\x80",
      "\x80"
      "１１＊＊\u3000＊＊＊＊\u3000１１１１ end\r\n"},
     "4111111111111111"},
};

// The digits of s, ASCII or full-width, as ASCII; a '*' of either width stays
// between them, as it does for a reader.
inline std::string DigitsOf(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b >= '0' && b <= '9') || b == '*') {
            out += s[i];
        } else if (s.compare(i, 3, "＊") == 0) {
            out += '*';
            i += 2;
        } else if (b == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBC &&
                   static_cast<unsigned char>(s[i + 2]) >= 0x90 &&
                   static_cast<unsigned char>(s[i + 2]) <= 0x99) {
            out += static_cast<char>('0' + static_cast<unsigned char>(s[i + 2]) - 0x90);
            i += 2;
        }
    }
    return out;
}

// Whether one string shown for the first piece of a card followed by one shown for
// the second (either may be empty) spells the number.
inline bool Spell(const std::vector<std::string>& first, const std::vector<std::string>& second,
                  const std::string& number) {
    std::vector<std::string> a{""}, b{""};
    for (const std::string& s : first) {
        a.push_back(DigitsOf(s));
    }
    for (const std::string& s : second) {
        b.push_back(DigitsOf(s));
    }
    for (const std::string& x : a) {
        for (const std::string& y : b) {
            if ((x + y).find(number) != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace tarvik::card::test
