#include "card/field_list.h"

namespace tarvik::card {

namespace {

std::string Joined(const std::vector<std::string>& parts, const char* between,
                   std::size_t from = 0) {
    std::string out;
    for (std::size_t i = from; i < parts.size(); ++i) {
        if (!out.empty()) {
            out += between;
        }
        out += parts[i];
    }
    return out;
}

FieldData OrNull(const std::string& s) {
    return s.empty() ? FieldData{} : FieldData{s};
}

// The fields in the making. A label given as "" keeps the field out of what people
// read; a key given as nullptr keeps it out of JSON.
class Fields {
  public:
    void Add(std::string label, const char* key, std::string value, FieldData data) {
        m_out.push_back({std::move(label), key, std::move(value), std::move(data)});
    }
    // Both, shown to people only when the card holds it.
    void Add(bool shown, const char* label, const char* key, const std::string& value,
             FieldData data) {
        Add(shown ? label : "", key, value, std::move(data));
    }
    // The same text for people and JSON.
    void Text(const char* label, const char* key, const std::string& s) { Add(label, key, s, s); }
    void People(std::string label, std::string value) {
        Add(std::move(label), nullptr, std::move(value), {});
    }
    void Json(const char* key, FieldData data) { Add("", key, "", std::move(data)); }
    std::vector<DecodedField> Take() { return std::move(m_out); }

  private:
    std::vector<DecodedField> m_out;
};

std::string TracksAgreement(const BankCard& c) {
    if (!c.hasTrack1) {
        return "disagree: track 1 is not a bank card track";
    }
    if (!c.hasTrack2) {
        return "disagree: track 2 is not a bank card track";
    }
    if (c.tracksAgree) {
        return "agree";
    }
    std::string agreement = "disagree:";
    if (c.track1Pan != c.track2Pan) {
        agreement += " card number";
    }
    if (c.track1Expiry != c.track2Expiry) {
        agreement += c.track1Pan != c.track2Pan ? ", expiry" : " expiry";
    }
    return agreement;
}

std::string BankExpiry(const BankCard& c) {
    if (!c.expiry.empty()) {
        return c.expiry;
    }
    return c.expiryRaw.empty() ? "none" : c.expiryRaw + " (no valid month)";
}

void DescribeBank(const BankCard& c, Fields& out) {
    out.Text("Card number", "pan", c.pan);
    if (!c.track1Pan.empty() && c.track1Pan != c.pan) {
        out.People("Card number on track 1", c.track1Pan);
    }
    out.Add("Brand", "brand", BrandName(c.brand), std::string(BrandKey(c.brand)));
    out.Add("Luhn check", "luhn", c.luhn ? "passed" : "failed", c.luhn);
    out.Add(c.hasTrack1, "Name", "name", c.name, c.hasTrack1 ? FieldData{c.name} : FieldData{});
    if (c.hasTrack1 && (!c.surname.empty() || !c.givenName.empty())) {
        out.Text("Surname", "surname", c.surname);
        out.Text("Given name", "given_name", c.givenName);
    }
    if (c.hasTrack1 && !c.title.empty()) {
        out.Text("Title", "title", c.title);
    }
    out.Add("Expiry", "expiry", BankExpiry(c), OrNull(c.expiry));
    out.Add("Service code", "service_code",
            c.serviceCode.empty() ? "none"
                                  : c.serviceCode + " (" + ServiceCodeMeaning(c.serviceCode) + ")",
            OrNull(c.serviceCode));
    out.Add(c.bothTracks, "Tracks 1 and 2", "tracks_agree", c.bothTracks ? TracksAgreement(c) : "",
            c.bothTracks ? FieldData{c.tracksAgree} : FieldData{});
}

std::string LicenceExpiry(const AamvaCard& c) {
    switch (c.expiryRule) {
        case ExpiryRule::Month:
            return c.expiry;
        case ExpiryRule::NonExpiring:
            return "non-expiring";
        case ExpiryRule::EndOfBirthMonth:
            return (c.expiry.empty() ? c.expiryRaw : c.expiry) + " (end of the birth month)";
        case ExpiryRule::Birthday:
            return (c.expiry.empty() ? c.expiryRaw : c.expiry) + " (on the birthday)";
        case ExpiryRule::Invalid:
            break;
    }
    return c.expiryRaw.empty() ? "none" : c.expiryRaw + " (no valid month)";
}

void DescribeAamva(const AamvaCard& c, Fields& out) {
    const auto track1 = [&c](const std::string& s) {
        return c.hasTrack1 ? FieldData{s} : FieldData{};
    };
    out.Add(c.hasTrack1, "State", "state", c.state, track1(c.state));
    out.Add(c.hasTrack1, "City", "city", c.city, track1(c.city));
    out.Add(c.hasTrack1, "Name", "name", c.name, track1(c.name));
    out.Json("name_parts", c.nameParts);
    if (c.hasTrack1 && !c.nameParts.empty()) {
        out.People("Family name", c.nameParts[0]);
        out.People("Given names", Joined(c.nameParts, " ", 1));
    }
    out.Json("address", track1(c.address));
    out.Add(c.hasTrack1, "Address", "address_lines", Joined(c.addressLines, ", "), c.addressLines);
    out.Add(c.hasTrack2, "Issuer (IIN)", "iin", c.iin, OrNull(c.iin));
    out.Add(c.hasTrack2, "ID number", "id_number", c.idNumber,
            c.hasTrack2 ? FieldData{c.idNumber} : FieldData{});
    out.Add(c.hasTrack2, "Expiry", "expiry", LicenceExpiry(c), OrNull(c.expiry));
    if (const char* rule = ExpiryRuleKey(c.expiryRule)) {
        out.Json("expiry_rule", std::string(rule));
    }
    out.Add(c.hasTrack2, "Birth date", "birth_date",
            !c.birthDate.empty() ? c.birthDate
            : c.birthRaw.empty() ? "none"
                                 : c.birthRaw + " (not a date)",
            OrNull(c.birthDate));
    if (c.hasTrack3) {
        out.Text("Postal code", "postal_code", c.postalCode);
        out.Text("Class", "class", c.licenceClass);
        out.Text("Restrictions", "restrictions", c.restrictions);
        out.Text("Endorsements", "endorsements", c.endorsements);
        const std::string sex = SexMeaning(c.sex);
        out.Add("Sex", "sex", sex.empty() ? c.sex : c.sex + " (" + sex + ")", c.sex);
        out.Text("Height", "height", c.height);
        out.Text("Weight", "weight", c.weight);
        out.Text("Hair colour", "hair_color", c.hairColour);
        out.Text("Eye colour", "eye_color", c.eyeColour);
    }
}

}  // namespace

std::vector<DecodedField> DecodedFields(const DecodedSwipe& d) {
    Fields out;
    switch (d.kind) {
        case CardKind::Bank:
            out.Add("Kind", "kind", "bank card", std::string(CardKindKey(d.kind)));
            DescribeBank(d.bank, out);
            break;
        case CardKind::Aamva:
            out.Add("Kind", "kind", "driver licence or ID card", std::string(CardKindKey(d.kind)));
            DescribeAamva(d.aamva, out);
            break;
        case CardKind::Unknown:
            out.Add("Kind", "kind", "not recognised", std::string(CardKindKey(d.kind)));
            break;
    }
    for (const Track& t : d.tracks) {
        out.People("Track " + std::to_string(t.number),
                   t.ended ? t.Text() : t.Text() + " (no end sentinel)");
    }
    if (d.otherBytes) {
        out.People("Other text", "present besides the tracks");
    }
    return out.Take();
}

std::vector<Field> DescribeSwipe(const DecodedSwipe& decoded) {
    std::vector<Field> out;
    for (DecodedField& f : DecodedFields(decoded)) {
        if (!f.label.empty()) {
            out.push_back({std::move(f.label), std::move(f.value)});
        }
    }
    return out;
}

}  // namespace tarvik::card
