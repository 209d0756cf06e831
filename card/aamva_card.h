#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvik::card {

// What the expiry month of a driver-licence track 2 says.
enum class ExpiryRule {
    Month,            // 01..12: that month
    NonExpiring,      // 77
    EndOfBirthMonth,  // 88: the end of the birth month in the year given
    Birthday,         // 99: the birthday in the year given
    Invalid,          // anything else, or no expiry at all
};

const char* ExpiryRuleKey(ExpiryRule rule);  // "non_expiring", ...; nullptr for Month/Invalid

// A driver-licence or ID card in the AAMVA magnetic-stripe layout. Fields are as
// on the card with padding spaces removed; empty when the card has none.
struct AamvaCard {
    bool hasTrack1 = false;
    bool hasTrack2 = false;
    bool hasTrack3 = false;

    // Track 1.
    std::string state;
    std::string city;
    std::string name;                    // as on the card, parts separated by '$'
    std::vector<std::string> nameParts;  // family name, given names
    std::string address;                 // as on the card, lines separated by '$'
    std::vector<std::string> addressLines;

    // Track 2.
    std::string iin;
    std::string idNumber;   // whole: with the overflow digits after the birth date
    std::string expiryRaw;  // YYMM as on the card
    ExpiryRule expiryRule = ExpiryRule::Invalid;
    std::string expiry;     // YYYY-MM; for 88 and 99 the birth month; empty for 77
    std::string birthRaw;   // CCYYMMDD as on the card
    std::string birthDate;  // YYYY-MM-DD; empty when not a date

    // Track 3.
    std::string templateVersion;
    std::string securityVersion;
    std::string postalCode;
    std::string licenceClass;
    std::string restrictions;
    std::string endorsements;
    std::string sex;  // '1'/'M' male, '2'/'F' female
    std::string height;
    std::string weight;
    std::string hairColour;
    std::string eyeColour;
};

// data: the track between its sentinels. Each returns false, leaving the card as
// it was, when the track is not in the layout.
bool ParseAamvaTrack1(std::string_view data, AamvaCard& card);
bool ParseAamvaTrack2(std::string_view data, AamvaCard& card);
void ParseAamvaTrack3(std::string_view data, AamvaCard& card);

// A two-letter code of a US state, territory or Canadian province.
bool IsJurisdiction(std::string_view code);

// "male", "female" or empty.
const char* SexMeaning(std::string_view sex);

}  // namespace tarvik::card
