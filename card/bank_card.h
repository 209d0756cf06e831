#pragma once

#include <string>
#include <string_view>

#include "card/card_number.h"

namespace tarvik::card {

// What one bank-card track holds (ISO/IEC 7813: track 1 format B, track 2).
struct BankTrack {
    std::string pan;          // 12 to 19 digits
    std::string name;         // track 1 only, as on the card (trailing spaces removed)
    std::string expiry;       // YYMM as on the card; empty when the card has none
    std::string serviceCode;  // three digits; empty when the card has none
};

// data: the track between its sentinels. False when it is not in the layout.
bool ParseBankTrack1(std::string_view data, BankTrack& out);
bool ParseBankTrack2(std::string_view data, BankTrack& out);

// "2912" -> "2029-12"; empty when it is not four digits with a month 01..12.
std::string FormatExpiry(std::string_view yymm);

// The three digits' meaning: "international interchange; normal authorisation; no
// restrictions". Empty unless code is three digits.
std::string ServiceCodeMeaning(std::string_view code);

// A bank card decoded from track 1, track 2 or both.
struct BankCard {
    bool hasTrack1 = false;  // a track 1 in the layout
    bool hasTrack2 = false;  // a track 2 in the layout
    // Track 2's number, expiry and service code when it has them, else track 1's.
    std::string pan;
    Brand brand = Brand::Unknown;
    bool luhn = false;
    std::string name;  // as on the card
    // "SURNAME/GIVEN NAMES.TITLE" split up; all empty when the name has no '/'.
    std::string surname;
    std::string givenName;
    std::string title;
    std::string expiryRaw;  // YYMM as on the card
    std::string expiry;     // YYYY-MM; empty when absent or no valid month
    std::string serviceCode;
    // What each track says; they differ only when the tracks disagree.
    std::string track1Pan;
    std::string track2Pan;
    std::string track1Expiry;
    std::string track2Expiry;
    // Both tracks 1 and 2 were read. They agree when both are in the layout with the
    // same number and expiry.
    bool bothTracks = false;
    bool tracksAgree = false;
};

void SplitName(std::string_view name, BankCard& card);

}  // namespace tarvik::card
