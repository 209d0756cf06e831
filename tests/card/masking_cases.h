#pragma once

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
    {"bank tracks: expiry and service code stay",
     "%B4111111111111111^DOE/JOHN^2912101?;4111111111111111=2912101?",
     "%B411111******1111^DOE/JOHN^2912101?;411111******1111=2912101?", "4111111111111111"},
    {"dates and a 10-digit phone number stay", "born 1985-06-15 call 555-123-4567",
     "born 1985-06-15 call 555-123-4567", ""},
    {"a licence number with its overflow stays", ";6360261234567890123=30121985061545678?",
     ";6360261234567890123=30121985061545678?", ""},
};

}  // namespace tarvik::card::test
