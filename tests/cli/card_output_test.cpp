// What `watch --decode` prints for one card: JSON and plain, masked and not.
#include "cli/card_output.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "card/swipe_expectation.h"
#include "cli/text_escape.h"
#include "tests/card/masking_cases.h"
#include "tests/text/gb18030.h"
#include "tests/text/invisible_cases.h"

namespace tarvik::cli {
namespace {

using nlohmann::json;

const std::string kPan = "4111111111111111";
const std::string kBoth = "%B" + kPan + "^DOE/JOHN^2912101?;" + kPan + "=2912101?\r\n";

std::string Print(const std::string& text, bool asJson, bool unmask,
                  const card::ReaderAffixes& affixes = {}, const std::string& encoding = "UTF-8") {
    std::ostringstream out;
    std::string error;
    const std::unique_ptr<TextCodec> terminal =
        TextCodec::Open(encoding == "GB18030" ? test::Gb18030() : encoding, "UTF-8", error);
    EXPECT_NE(terminal, nullptr) << error;
    PrintDecodedCard(out, asJson, 3, text, affixes, unmask, *terminal);
    return out.str();
}

// Every string shown of a card: in JSON its text and each decoded string; in plain
// form each line, a field's value without its label.
void Strings(const json& j, std::vector<std::string>& out) {
    if (j.is_string()) {
        out.push_back(j.get<std::string>());
    } else if (j.is_structured()) {
        for (const json& item : j) {
            Strings(item, out);
        }
    }
}

std::vector<std::string> Shown(const std::string& printed, bool asJson) {
    std::vector<std::string> out;
    if (asJson) {
        const json j = json::parse(printed);
        Strings(j["text"], out);
        Strings(j["decoded"], out);
        return out;
    }
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t colon = line.find(": ");
        out.push_back(line.rfind("    ", 0) == 0 && colon != std::string::npos
                          ? line.substr(colon + 2)
                          : line);
    }
    return out;
}

// What each of two pieces of one card shows, cut at `cut`, as `watch --decode` prints
// them one after the other.
std::array<std::vector<std::string>, 2> ShownInTwoPieces(const TextCodec& terminal,
                                                         const std::string& text, std::size_t cut,
                                                         bool asJson) {
    std::string carry;
    std::array<std::vector<std::string>, 2> shown;
    for (int i = 0; i < 2; ++i) {
        std::ostringstream out;
        PrintDecodedCard(out, asJson, i + 1, i == 0 ? text.substr(0, cut) : text.substr(cut), {},
                         false, terminal, &carry);
        shown[i] = Shown(out.str(), asJson);
    }
    return shown;
}

// A card whose text comes in two pieces: whatever the cut, no field, raw track or
// line of the first piece joins with one of the second to spell the number.
TEST(CardOutput, ACardInTwoPiecesShowsItsNumberNowhere) {
    std::string error;
    const std::unique_ptr<TextCodec> terminal = TextCodec::Open("UTF-8", "UTF-8", error);
    const std::string pan = "5555555555554444";
    const std::string text = "%B" + pan + "^DOE/JOHN^2912101?;" + pan + "=2912101?\r\n";
    for (const bool asJson : {true, false}) {
        for (std::size_t cut = 1; cut < text.size(); ++cut) {
            const auto shown = ShownInTwoPieces(*terminal, text, cut, asJson);
            EXPECT_FALSE(card::test::Spell(shown[0], shown[1], pan))
                << (asJson ? "json" : "plain") << ", cut at " << cut;
        }
    }
}

// A text is masked as it reads once decoded from the reader's encoding, and JSON
// holds that decoded text, as `watch --json` does.
TEST(CardOutput, MasksAndShowsTheTextDecodedFromTheReadersEncoding) {
    for (const card::test::EncodedCase& c : card::test::kEncodedCases) {
        SCOPED_TRACE(c.name);
        const json j = json::parse(Print(c.text, true, false, {}, c.encoding));
        EXPECT_EQ(j["text"], c.shown);
        std::vector<std::string> shown = Shown(Print(c.text, false, false, {}, c.encoding), false);
        EXPECT_EQ(shown.at(1), c.shown);
        Strings(j, shown);
        for (const std::string& s : shown) {
            EXPECT_EQ(card::test::DigitsOf(s).find(c.number), std::string::npos) << s;
        }
    }
    const json j =
        json::parse(Print("%B4111111111111111^M\xDCLLER/HANS^2912101?", true, true, {}, "CP1252"));
    EXPECT_EQ(j["text"], "%B4111111111111111^M\u00DCLLER/HANS^2912101?");
}

// Characters a terminal would draw as nothing or let reorder the line, in the text and
// in the prefixes and suffixes around the tracks: escapes, plain and in JSON.
TEST(CardOutput, InvisibleCharactersAreEscapedPlainAndInJson) {
    card::ReaderAffixes affixes;
    for (const test::InvisibleCase& c : test::kInvisibleCases) {
        SCOPED_TRACE(c.name);
        affixes.prefix[1] = std::string("<") + c.utf8;
        const std::string text =
            "x" + std::string(c.utf8) + "y;<" + c.utf8 + "5555555555554444=29?";
        const std::string plain = Print(text, false, false, affixes);
        EXPECT_EQ(plain.find(c.utf8), std::string::npos) << plain;
        EXPECT_NE(plain.find(std::string("x") + c.shown + "y;<" + c.shown + "555555******4444"),
                  std::string::npos)
            << plain;
        const std::string line = Print(text, true, false, affixes);
        EXPECT_EQ(line.find(c.utf8), std::string::npos) << line;
        EXPECT_NE(line.find(std::string("x") + c.json + "y"), std::string::npos) << line;
        EXPECT_EQ(json::parse(line)["text"],
                  "x" + std::string(c.utf8) + "y;<" + c.utf8 + "555555******4444=29?");
    }
}

// The masking table through the printed card, cut in two at every byte: no field,
// track or line of one piece joins one of the other to spell the number.
TEST(CardOutput, NoCutThroughACardOfTheTableShowsItsNumber) {
    std::string error;
    const std::unique_ptr<TextCodec> terminal = TextCodec::Open("UTF-8", "UTF-8", error);
    for (const card::test::MaskingCase& c : card::test::kMaskingCases) {
        if (*c.number == '\0') {
            continue;
        }
        const std::string text = c.text;
        for (const bool asJson : {true, false}) {
            for (std::size_t cut = 1; cut < text.size(); ++cut) {
                const auto shown = ShownInTwoPieces(*terminal, text, cut, asJson);
                EXPECT_FALSE(card::test::Spell(shown[0], shown[1], c.number))
                    << c.name << (asJson ? ", json" : ", plain") << ", cut at " << cut;
            }
        }
    }
}

TEST(CardOutput, JsonMaskedEverywhereUnlessUnmasked) {
    const std::string line = Print(kBoth, true, false);
    EXPECT_EQ(line.find(kPan), std::string::npos) << line;
    ASSERT_EQ(line.back(), '\n');
    const json j = json::parse(line);
    EXPECT_EQ(j["card"], 3);
    EXPECT_EQ(j["text"], "%B411111******1111^DOE/JOHN^2912101?;411111******1111=2912101?\r\n");
    EXPECT_EQ(j["decoded"], json::parse(R"({"kind": "bank", "pan": "411111******1111",
        "brand": "visa", "luhn": true, "expiry": "2029-12", "name": "DOE/JOHN",
        "surname": "DOE", "given_name": "JOHN", "service_code": "101",
        "tracks_agree": true})"));

    const json full = json::parse(Print(kBoth, true, true));
    EXPECT_EQ(full["decoded"]["pan"], kPan);
    EXPECT_EQ(full["text"], kBoth);
}

TEST(CardOutput, OneTrackHasNoAgreementAndMissingFieldsAreNull) {
    const json j = json::parse(Print(";378282246310005=?", true, false));
    EXPECT_EQ(j["decoded"]["brand"], "amex");
    EXPECT_EQ(j["decoded"]["pan"], "378282*****0005");
    EXPECT_TRUE(j["decoded"]["tracks_agree"].is_null());
    EXPECT_TRUE(j["decoded"]["expiry"].is_null());
    EXPECT_TRUE(j["decoded"]["name"].is_null());
    EXPECT_TRUE(j["decoded"]["service_code"].is_null());
}

TEST(CardOutput, EscapesCannotRebuildAHiddenNumber) {
    // 0x03 is written \u0003 in JSON and \x03 in plain text: its digits and the
    // ones after it spell the card number of the track.
    const std::string text =
        ";378282246310005=2703101?\x03"
        "78282246310005";
    for (const bool asJson : {true, false}) {
        const std::string out = Print(text, asJson, false);
        EXPECT_EQ(out.find("378282246310005"), std::string::npos) << out;
        if (asJson) {
            EXPECT_NO_THROW(json::parse(out));
        }
    }
}

TEST(CardOutput, PlainListsTheFieldsUnderTheCardAndEscapesControlBytes) {
    EXPECT_EQ(Print("\x1b[2J" + kBoth, false, false),
              "<- - - - - 0003 - - - - ->\n"
              "\\x1B[2J%B411111******1111^DOE/JOHN^2912101?;411111******1111=2912101?\n"
              "    Kind: bank card\n"
              "    Card number: 411111******1111\n"
              "    Brand: Visa\n"
              "    Luhn check: passed\n"
              "    Name: DOE/JOHN\n"
              "    Surname: DOE\n"
              "    Given name: JOHN\n"
              "    Expiry: 2029-12\n"
              "    Service code: 101 (international interchange; normal authorisation; no "
              "restrictions)\n"
              "    Tracks 1 and 2: agree\n"
              "    Track 1: %B411111******1111^DOE/JOHN^2912101?\n"
              "    Track 2: ;411111******1111=2912101?\n"
              "    Other text: present besides the tracks\n");
}

TEST(CardOutput, LicenceFields) {
    const std::string track3 =
        "%0194043      C B         M   1510170BRNBLU" + std::string(37, ' ') + "?";
    const json j = json::parse(Print(
        "%CAMOUNTAIN VIEW^DOE$JOHN$Q^1600 MAIN ST$APT 4^?;6360141234567=259919800315?" + track3,
        true, false));
    EXPECT_EQ(j["decoded"], json::parse(R"({"kind": "aamva", "state": "CA",
        "city": "MOUNTAIN VIEW", "name": "DOE$JOHN$Q", "name_parts": ["DOE", "JOHN", "Q"],
        "address": "1600 MAIN ST$APT 4", "address_lines": ["1600 MAIN ST", "APT 4"],
        "iin": "636014", "id_number": "1234567", "expiry": "2025-03",
        "expiry_rule": "birthday", "birth_date": "1980-03-15", "postal_code": "94043",
        "class": "C", "restrictions": "B", "endorsements": "M", "sex": "1",
        "height": "510", "weight": "170", "hair_color": "BRN", "eye_color": "BLU"})"));
    // A licence number is no card number: it stays.
    EXPECT_NE(j["text"].get<std::string>().find("6360141234567"), std::string::npos);
}

TEST(CardOutput, UnknownCardsInventNothingButStillHideCardNumbers) {
    const json j = json::parse(Print("paid with 5500005555555559", true, false));
    EXPECT_EQ(j["decoded"], json::parse(R"({"kind": "unknown"})"));
    EXPECT_EQ(j["text"], "paid with 550000******5559");
}

TEST(CardOutput, ReaderAffixesFromTheConfiguration) {
    ReaderConfig config;
    const char* texts[] = {"%A", "\\ETX", "\\STX", "", "", "x"};
    for (int k = 1; k <= 6; ++k) {
        EncodeAffixField(config.affixes, k, texts[k - 1], false);
    }
    const card::ReaderAffixes a = card::ReaderAffixesOf(config);
    EXPECT_EQ(a.prefix[0], "%A");
    EXPECT_EQ(a.suffix[0], "\x03");
    EXPECT_EQ(a.prefix[1], "\x02");
    EXPECT_EQ(a.suffix[2], "x");
    // A track 1 prefix that looks like the start of a track is taken off.
    const std::string text = "%A%B" + kPan + "^DOE/JOHN^2912101?\x03";
    EXPECT_EQ(json::parse(Print(text, true, false, a))["decoded"]["kind"], "bank");
    EXPECT_EQ(json::parse(Print(text, true, false))["decoded"]["kind"], "unknown");
}

// Nothing a terminal acts on: no C0 but line breaks, no DEL, no C1 (as UTF-8 or as
// raw bytes), nothing that is no UTF-8.
bool TerminalSafe(const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b < 0x20 && b != '\n') || b == 0x7F) {
            return false;
        }
        if (b < 0x80) {
            continue;
        }
        if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
            return false;
        }
        const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        if (n == 0 || i + n > s.size()) {
            return false;
        }
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += n - 1;
    }
    return true;
}

TEST(CardOutput, ControlsOfEveryKindAreEscapedPlainAndInJson) {
    // CSI and NEL as characters, CSI as a raw byte, DEL, ESC, a lone continuation byte.
    const std::string text =
        "%BX\xC2\x9B"
        "2J\xC2\x85\x9B"
        "31m\x7F\x1B[0m\xA9^NAME^2912?\r\n";
    for (const bool asJson : {true, false}) {
        const std::string out = Print(text, asJson, false);
        EXPECT_TRUE(TerminalSafe(out)) << out;
        if (asJson) {
            EXPECT_EQ(json::parse(out)["text"],
                      "%BX\u009B2J\u0085\\x9B31m\x7F\x1B[0m\\xA9^NAME^2912?\r\n");
        }
    }
    EXPECT_EQ(SafeJson(json("a\u0085\x7F"
                            "b\u00e9")
                           .dump()),
              "\"a\\u0085\\u007fb\u00e9\"");
    EXPECT_EQ(ToPrintable("a\xC2\x9B\x9B\x7F\u00e9"), "a\\xC2\\x9B\\x9B\\x7F\u00e9");
}

}  // namespace
}  // namespace tarvik::cli
