#include "cli/card_output.h"

#include <cstdio>
#include <ostream>
#include <string_view>
#include <vector>

#include "card/field_list.h"
#include "card/masking.h"
#include "cli/text_escape.h"
#include "protocol/affix.h"
#include "protocol/host_rules.h"

namespace tarvik::cli {

using nlohmann::json;

namespace {

// The reader's bytes as they are: decoded once masked (see PrintDecodedCard).
json Str(const std::string& s) {
    return s;
}

// Null for what the card does not hold.
json OrNull(const std::string& s) {
    return s.empty() ? json(nullptr) : Str(s);
}

json List(const std::vector<std::string>& items) {
    json a = json::array();
    for (const std::string& s : items) {
        a.push_back(Str(s));
    }
    return a;
}

void AddBank(const card::BankCard& c, json& out) {
    out["pan"] = Str(c.pan);
    out["brand"] = card::BrandKey(c.brand);
    out["luhn"] = c.luhn;
    out["expiry"] = OrNull(c.expiry);
    out["name"] = c.hasTrack1 ? Str(c.name) : json(nullptr);
    if (!c.surname.empty() || !c.givenName.empty()) {
        out["surname"] = Str(c.surname);
        out["given_name"] = Str(c.givenName);
    }
    if (!c.title.empty()) {
        out["title"] = Str(c.title);
    }
    out["service_code"] = OrNull(c.serviceCode);
    out["tracks_agree"] = c.bothTracks ? json(c.tracksAgree) : json(nullptr);
}

void AddAamva(const card::AamvaCard& c, json& out) {
    auto track1 = [&c](const std::string& s) { return c.hasTrack1 ? Str(s) : json(nullptr); };
    out["state"] = track1(c.state);
    out["city"] = track1(c.city);
    out["name"] = track1(c.name);
    out["name_parts"] = List(c.nameParts);
    out["address"] = track1(c.address);
    out["address_lines"] = List(c.addressLines);
    out["iin"] = OrNull(c.iin);
    out["id_number"] = c.hasTrack2 ? Str(c.idNumber) : json(nullptr);
    out["expiry"] = OrNull(c.expiry);
    if (const char* rule = card::ExpiryRuleKey(c.expiryRule)) {
        out["expiry_rule"] = rule;
    }
    out["birth_date"] = OrNull(c.birthDate);
    if (c.hasTrack3) {
        out["postal_code"] = Str(c.postalCode);
        out["class"] = Str(c.licenceClass);
        out["restrictions"] = Str(c.restrictions);
        out["endorsements"] = Str(c.endorsements);
        out["sex"] = Str(c.sex);
        out["height"] = Str(c.height);
        out["weight"] = Str(c.weight);
        out["hair_color"] = Str(c.hairColour);
        out["eye_color"] = Str(c.eyeColour);
    }
}

// Every string of a JSON value changed by `change`.
template <typename Change>
void ChangeStrings(json& j, const Change& change) {
    if (j.is_string()) {
        j = change(j.get<std::string>());
    } else if (j.is_structured()) {
        for (json& item : j) {
            ChangeStrings(item, change);
        }
    }
}

// The plain form: the separator, the text line by line made safe for a terminal,
// and the fields indented under it.
std::string PlainCard(int number, const std::string& text, const std::vector<card::Field>& fields,
                      const TextCodec& terminal) {
    std::string out = SwipeSeparator(number);
    out += "\n";
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string_view line(text.data() + at, end - at);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        out += terminal.ToDisplay(line, ControlForm::Escaped) + "\n";
        at = end + 1;
    }
    for (const card::Field& f : fields) {
        out += "    " + f.label + ": " + terminal.ToDisplay(f.value, ControlForm::Escaped) + "\n";
    }
    return out;
}

}  // namespace

card::ReaderAffixes TrackAffixes(const ReaderConfig& config) {
    card::ReaderAffixes affixes;
    for (std::size_t t = 0; t < 3; ++t) {
        const int k = 2 * static_cast<int>(t) + 1;
        affixes.prefix[t] = AffixFieldBytes(AffixFieldAt(config.affixes, k));
        affixes.suffix[t] = AffixFieldBytes(AffixFieldAt(config.affixes, k + 1));
    }
    return affixes;
}

json DecodedJson(const card::DecodedSwipe& decoded) {
    json out;
    out["kind"] = card::CardKindKey(decoded.kind);
    if (decoded.kind == card::CardKind::Bank) {
        AddBank(decoded.bank, out);
    } else if (decoded.kind == card::CardKind::Aamva) {
        AddAamva(decoded.aamva, out);
    }
    return out;
}

void PrintDecodedCard(std::ostream& out, bool json, int number, const std::string& text,
                      const card::ReaderAffixes& affixes, bool unmask, const TextCodec& terminal,
                      std::string* carry) {
    const card::DecodedSwipe decoded = card::DecodeSwipe(text, affixes);
    // Masked before anything is escaped, where line breaks and the pieces of the card
    // are still what they were, in the characters of the reader's encoding: what a
    // person reads once it is decoded.
    const card::Masker::CharReader reader = [&terminal](std::string_view s, std::size_t at) {
        return terminal.ReaderChar(s, at);
    };
    std::string shown = text;
    std::vector<card::Field> fields = card::DescribeSwipe(decoded);
    nlohmann::json fieldsJson = DecodedJson(decoded);
    if (!unmask) {
        card::Masker masker(decoded, text, reader);
        if (carry != nullptr) {
            // The fields hide what the text hides of a number going over the piece's
            // ends.
            const card::Masker forText = masker;
            shown = forText.ApplyPiece(text, *carry, &masker);
        } else {
            shown = masker.Apply(text);
        }
        for (card::Field& f : fields) {
            f.value = masker.Apply(f.value);
        }
        ChangeStrings(fieldsJson, [&masker](const std::string& v) { return masker.Apply(v); });
    }
    // JSON carries the decoded text, as `watch --json` does.
    const auto decode = [&terminal](const std::string& v) {
        return terminal.ToUtf8(v, ControlForm::Kept);
    };
    ChangeStrings(fieldsJson, decode);
    std::string printed =
        json ? SafeJson(nlohmann::json{
                   {"card", number}, {"text", decode(shown)}, {"decoded", fieldsJson}}
                            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) +
                   "\n"
             : PlainCard(number, shown, fields, terminal);
    if (!unmask) {
        // And once more after, on what is printed: an escape's digits (\u0003, \x03)
        // next to the rest of a number must not spell it either.
        printed = card::Masker(decoded, text, reader).WithReader(nullptr).Apply(printed);
    }
    out << printed;
    out.flush();
}

}  // namespace tarvik::cli
