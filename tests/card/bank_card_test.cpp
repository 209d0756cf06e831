#include "card/bank_card.h"

#include <gtest/gtest.h>

#include <string>

#include "card/swipe.h"

namespace tarvik::card {
namespace {

constexpr char kVisa[] = "4111111111111111";

std::string T1(const std::string& pan, const std::string& name, const std::string& tail) {
    return "%B" + pan + "^" + name + "^" + tail + "?";
}
std::string T2(const std::string& pan, const std::string& tail) {
    return ";" + pan + "=" + tail + "?";
}

TEST(BankCard, DecodesTrack1Track2AndBoth) {
    const struct {
        const char* name;
        std::string text;
        const char* pan;
        const char* brand;
        bool luhn;
        const char* cardName;
        const char* surname;
        const char* given;
        const char* expiry;
        const char* serviceCode;
        bool bothTracks;
        bool agree;
    } cases[] = {
        {"both tracks", T1(kVisa, "DOE/JOHN", "2912101123") + T2(kVisa, "2912101123"), kVisa,
         "visa", true, "DOE/JOHN", "DOE", "JOHN", "2029-12", "101", true, true},
        {"track 1 only", T1("5500005555555559", "SMITH/ANNA M", "2501201"), "5500005555555559",
         "mastercard", true, "SMITH/ANNA M", "SMITH", "ANNA M", "2025-01", "201", false, false},
        {"track 2 only", T2("378282246310005", "2703101"), "378282246310005", "amex", true, "", "",
         "", "2027-03", "101", false, false},
        {"name without '/'", T1("6011111111111117", "ANNA SMITH", "2612101"), "6011111111111117",
         "discover", true, "ANNA SMITH", "", "", "2026-12", "101", false, false},
        {"name padded with spaces", T1(kVisa, "DOE/JANE              ", "2912101"), kVisa, "visa",
         true, "DOE/JANE", "DOE", "JANE", "2029-12", "101", false, false},
        {"Luhn fails", T2("4111111111111112", "2912101"), "4111111111111112", "visa", false, "", "",
         "", "2029-12", "101", false, false},
        {"numbers disagree", T1(kVisa, "DOE/JOHN", "2912101") + T2("4222222222222", "2912101"),
         "4222222222222", "visa", true, "DOE/JOHN", "DOE", "JOHN", "2029-12", "101", true, false},
        {"expiries disagree", T1(kVisa, "DOE/JOHN", "2912101") + T2(kVisa, "3001101"), kVisa,
         "visa", true, "DOE/JOHN", "DOE", "JOHN", "2030-01", "101", true, false},
        {"track 2 not a bank track", T1(kVisa, "DOE/JOHN", "2912101") + ";12?", kVisa, "visa", true,
         "DOE/JOHN", "DOE", "JOHN", "2029-12", "101", true, false},
        {"no expiry, separators in place", T1(kVisa, "DOE/JOHN", "^101"), kVisa, "visa", true,
         "DOE/JOHN", "DOE", "JOHN", "", "101", false, false},
        {"month 13", T2(kVisa, "2913101"), kVisa, "visa", true, "", "", "", "", "101", false,
         false},
        {"truncated after the number", ";" + std::string(kVisa) + "=", kVisa, "visa", true, "", "",
         "", "", "", false, false},
        {"prefixes and CR LF around",
         "\x02" + T1(kVisa, "DOE/JOHN", "2912101") + "\x03\r\n\x02" + T2(kVisa, "2912101") +
             "\x03\r\n",
         kVisa, "visa", true, "DOE/JOHN", "DOE", "JOHN", "2029-12", "101", true, true},
        {"unknown brand", T2("9999999999999995", "2912101"), "9999999999999995", "unknown", true,
         "", "", "", "2029-12", "101", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedSwipe d = DecodeSwipe(c.text);
        ASSERT_EQ(d.kind, CardKind::Bank);
        EXPECT_EQ(d.bank.pan, c.pan);
        EXPECT_STREQ(BrandKey(d.bank.brand), c.brand);
        EXPECT_EQ(d.bank.luhn, c.luhn);
        EXPECT_EQ(d.bank.name, c.cardName);
        EXPECT_EQ(d.bank.surname, c.surname);
        EXPECT_EQ(d.bank.givenName, c.given);
        EXPECT_EQ(d.bank.expiry, c.expiry);
        EXPECT_EQ(d.bank.serviceCode, c.serviceCode);
        EXPECT_EQ(d.bank.bothTracks, c.bothTracks);
        EXPECT_EQ(d.bank.tracksAgree, c.agree);
    }
}

TEST(BankCard, NameWithTitle) {
    const DecodedSwipe d = DecodeSwipe(T1(kVisa, "DOE/JOHN Q.DR", "2912101"));
    EXPECT_EQ(d.bank.surname, "DOE");
    EXPECT_EQ(d.bank.givenName, "JOHN Q");
    EXPECT_EQ(d.bank.title, "DR");
}

TEST(BankCard, NotBankTracks) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"format A", "%A4111111111111111^DOE/JOHN^2912101?"},
        {"number too short", "%B4111111^DOE/JOHN^2912101?;4111111=2912101?"},
        {"number too long", T2("41111111111111111111", "2912")},
        {"letters in the number", T2("41111111111X1111", "2912")},
        {"no separator", ";4111111111111111?"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(DecodeSwipe(c.text).kind, CardKind::Bank) << c.name;
    }
}

TEST(BankCard, ServiceCodeMeaning) {
    EXPECT_EQ(ServiceCodeMeaning("101"),
              "international interchange; normal authorisation; no restrictions");
    EXPECT_EQ(ServiceCodeMeaning("226"),
              "international interchange, chip to be used; authorisation online by the issuer; "
              "no restrictions, PIN where the terminal can");
    EXPECT_EQ(ServiceCodeMeaning("503"),
              "national interchange only; normal authorisation; ATM only, PIN required");
    EXPECT_EQ(ServiceCodeMeaning("918"),
              "test card; reserved authorisation value; reserved services value");
    EXPECT_EQ(ServiceCodeMeaning("10"), "");
    EXPECT_EQ(ServiceCodeMeaning("1a1"), "");
}

}  // namespace
}  // namespace tarvik::card
