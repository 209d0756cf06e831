#include "card/field_list.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "card/masking.h"
#include "card/swipe.h"

namespace tarvik::card {
namespace {

std::string Lines(const std::vector<Field>& fields, const Masker* masker) {
    std::string out;
    for (const Field& f : fields) {
        out += f.label + ": " + (masker != nullptr ? masker->Apply(f.value) : f.value) + "\n";
    }
    return out;
}

TEST(FieldList, BankCardMaskedAndFull) {
    const std::string text =
        "%B4111111111111111^DOE/JOHN^2912201?\r\n;4111111111111111=3001201?\r\n";
    const DecodedSwipe d = DecodeSwipe(text);
    const Masker masker(d, text);
    const std::string masked = Lines(DescribeSwipe(d), &masker);
    EXPECT_EQ(masked,
              "Kind: bank card\n"
              "Card number: 411111******1111\n"
              "Brand: Visa\n"
              "Luhn check: passed\n"
              "Name: DOE/JOHN\n"
              "Surname: DOE\n"
              "Given name: JOHN\n"
              "Expiry: 2030-01\n"
              "Service code: 201 (international interchange, chip to be used; normal "
              "authorisation; no restrictions)\n"
              "Tracks 1 and 2: disagree: expiry\n"
              "Track 1: %B411111******1111^DOE/JOHN^2912201?\n"
              "Track 2: ;411111******1111=3001201?\n");
    EXPECT_NE(Lines(DescribeSwipe(d), nullptr).find("Card number: 4111111111111111"),
              std::string::npos);
}

TEST(FieldList, LicenceAndUnknown) {
    const std::string licence = ";6360141234567=257719800119?";
    EXPECT_EQ(Lines(DescribeSwipe(DecodeSwipe(licence)), nullptr),
              "Kind: driver licence or ID card\n"
              "Issuer (IIN): 636014\n"
              "ID number: 1234567\n"
              "Expiry: non-expiring\n"
              "Birth date: 1980-01-19\n"
              "Track 2: ;6360141234567=257719800119?\n");
    EXPECT_EQ(Lines(DescribeSwipe(DecodeSwipe("xx;12")), nullptr),
              "Kind: not recognised\n"
              "Track 2: ;12 (no end sentinel)\n"
              "Other text: present besides the tracks\n");
}

// People and JSON read one list: a key given twice would lose a field from JSON.
TEST(FieldList, EveryFieldReachesPeopleOrJsonAndNoKeyTwice) {
    const char* cards[] = {
        "%B4111111111111111^DOE/JOHN^2912201?\r\n;4111111111111111=3001201?\r\n",
        ";4111111111111111=3001201?",
        "%CAMOUNTAIN VIEW^DOE$JOHN$Q^1600 MAIN ST$APT 4^?;6360141234567=257719800119?",
        ";6360141234567=257719800119?",
        "xx;12",
    };
    for (const char* text : cards) {
        std::set<std::string> keys;
        for (const DecodedField& f : DecodedFields(DecodeSwipe(text))) {
            EXPECT_TRUE(!f.label.empty() || f.key != nullptr) << text;
            if (f.key != nullptr) {
                EXPECT_TRUE(keys.insert(f.key).second) << f.key << " twice in " << text;
            }
        }
        EXPECT_EQ(keys.count("kind"), 1U) << text;
    }
}

}  // namespace
}  // namespace tarvik::card
