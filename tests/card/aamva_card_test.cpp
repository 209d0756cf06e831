#include "card/aamva_card.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card/swipe.h"

namespace tarvik::card {
namespace {

const std::string kTrack1 = "%CAMOUNTAIN VIEW^DOE$JOHN$Q^1600 MAIN ST$APT 4^?";

std::string Pad(const std::string& s, std::size_t width) {
    return s + std::string(width - s.size(), ' ');
}

// Track 3 in its fixed layout; the reserved and security parts left blank.
std::string Track3(char sentinel) {
    return std::string(1, sentinel) + "01" + Pad("94043", 11) + Pad("C", 2) + Pad("B", 10) +
           Pad("M", 4) + "1" + "510" + "170" + "BRN" + "BLU" + std::string(37, ' ') + "?";
}

TEST(AamvaCard, TracksOneTwoAndThree) {
    const DecodedSwipe d = DecodeSwipe(kTrack1 + ";6360141234567=251219800119?" + Track3('%'));
    ASSERT_EQ(d.kind, CardKind::Aamva);
    const AamvaCard& c = d.aamva;
    EXPECT_EQ(c.state, "CA");
    EXPECT_EQ(c.city, "MOUNTAIN VIEW");
    EXPECT_EQ(c.name, "DOE$JOHN$Q");
    EXPECT_EQ(c.nameParts, (std::vector<std::string>{"DOE", "JOHN", "Q"}));
    EXPECT_EQ(c.address, "1600 MAIN ST$APT 4");
    EXPECT_EQ(c.addressLines, (std::vector<std::string>{"1600 MAIN ST", "APT 4"}));
    EXPECT_EQ(c.iin, "636014");
    EXPECT_EQ(c.idNumber, "1234567");
    EXPECT_EQ(c.expiry, "2025-12");
    EXPECT_EQ(c.expiryRule, ExpiryRule::Month);
    EXPECT_EQ(c.birthDate, "1980-01-19");
    ASSERT_TRUE(c.hasTrack3);
    EXPECT_EQ(c.postalCode, "94043");
    EXPECT_EQ(c.licenceClass, "C");
    EXPECT_EQ(c.restrictions, "B");
    EXPECT_EQ(c.endorsements, "M");
    EXPECT_EQ(c.sex, "1");
    EXPECT_STREQ(SexMeaning(c.sex), "male");
    EXPECT_EQ(c.height, "510");
    EXPECT_EQ(c.weight, "170");
    EXPECT_EQ(c.hairColour, "BRN");
    EXPECT_EQ(c.eyeColour, "BLU");
}

TEST(AamvaCard, Track2ExpiryMonthsAndOverflow) {
    const struct {
        const char* name;
        const char* track2;
        const char* id;
        ExpiryRule rule;
        const char* expiry;
        const char* birth;
    } cases[] = {
        {"plain month", ";6360141234567=251219800119?", "1234567", ExpiryRule::Month, "2025-12",
         "1980-01-19"},
        {"77 never expires", ";6360141234567=267719800315?", "1234567", ExpiryRule::NonExpiring, "",
         "1980-03-15"},
        {"88 end of the birth month", ";6360141234567=268819800315?", "1234567",
         ExpiryRule::EndOfBirthMonth, "2026-03", "1980-03-15"},
        {"99 on the birthday", ";6360141234567=269919800315?", "1234567", ExpiryRule::Birthday,
         "2026-03", "1980-03-15"},
        {"99 with no birth date", ";6360141234567=2699?", "1234567", ExpiryRule::Birthday, "", ""},
        {"month 00", ";6360141234567=260019800315?", "1234567", ExpiryRule::Invalid, "",
         "1980-03-15"},
        {"13-digit id and overflow", ";6360141234567890123=25121980011945678?",
         "123456789012345678", ExpiryRule::Month, "2025-12", "1980-01-19"},
        {"no overflow, separator in place", ";6360141234567=251219800119=?", "1234567",
         ExpiryRule::Month, "2025-12", "1980-01-19"},
        {"29 February outside a leap year", ";6360141234567=251219810229?", "1234567",
         ExpiryRule::Month, "2025-12", ""},
        {"29 February in a leap year", ";6360141234567=251220000229?", "1234567", ExpiryRule::Month,
         "2025-12", "2000-02-29"},
        {"truncated after the separator", ";6360141234567=", "1234567", ExpiryRule::Invalid, "",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedSwipe d = DecodeSwipe(c.track2);
        ASSERT_EQ(d.kind, CardKind::Aamva);
        EXPECT_EQ(d.aamva.iin, "636014");
        EXPECT_EQ(d.aamva.idNumber, c.id);
        EXPECT_EQ(d.aamva.expiryRule, c.rule);
        EXPECT_EQ(d.aamva.expiry, c.expiry);
        EXPECT_EQ(d.aamva.birthDate, c.birth);
    }
}

TEST(AamvaCard, Track1FieldsThatFillTheirWidth) {
    // A city of 13 characters may end without a separator; so may a 35-character name.
    const std::string name35 = "LONGFAMILYNAMEXXXXX$GIVENNAMESXXXXX";
    ASSERT_EQ(name35.size(), 35u);
    const DecodedSwipe d = DecodeSwipe("%CASAN FRANCISCO" + name35 + "1 ELM ST^?");
    ASSERT_EQ(d.kind, CardKind::Aamva);
    EXPECT_EQ(d.aamva.city, "SAN FRANCISCO");
    EXPECT_EQ(d.aamva.name, name35);
    EXPECT_EQ(d.aamva.address, "1 ELM ST");
}

TEST(AamvaCard, KindNeedsTheLayout) {
    const struct {
        const char* name;
        std::string text;
        CardKind kind;
    } cases[] = {
        {"track 1 alone", kTrack1, CardKind::Aamva},
        {"track 2 alone", ";6360141234567=251219800119?", CardKind::Aamva},
        {"track 3 with '+' after track 2", ";6360141234567=251219800119?" + Track3('+'),
         CardKind::Aamva},
        {"unknown jurisdiction on track 1 alone", "%ZZMOUNTAIN VIEW^DOE$JOHN^1 ELM ST^?",
         CardKind::Unknown},
        {"track 1 without separators", "%CAHOTEL ROOM 12?", CardKind::Unknown},
        {"track 3 alone", Track3('+'), CardKind::Unknown},
        {"bank track 1 beside a licence-range track 2",
         "%B6360141234567^DOE/JOHN^2512101?;6360141234567=251219800119?", CardKind::Bank},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeSwipe(c.text).kind, c.kind) << c.name;
    }
}

TEST(AamvaCard, TruncatedTrack3KeepsWhatItHas) {
    const DecodedSwipe d = DecodeSwipe(";6360141234567=251219800119?%0194043");
    ASSERT_EQ(d.kind, CardKind::Aamva);
    EXPECT_EQ(d.aamva.postalCode, "94043");
    EXPECT_EQ(d.aamva.licenceClass, "");
    EXPECT_EQ(d.aamva.eyeColour, "");
}

}  // namespace
}  // namespace tarvik::card
