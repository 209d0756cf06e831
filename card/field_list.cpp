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

void DescribeBank(const BankCard& c, std::vector<Field>& out) {
    out.push_back({"Card number", c.pan});
    if (!c.track1Pan.empty() && c.track1Pan != c.pan) {
        out.push_back({"Card number on track 1", c.track1Pan});
    }
    out.push_back({"Brand", BrandName(c.brand)});
    out.push_back({"Luhn check", c.luhn ? "passed" : "failed"});
    if (c.hasTrack1) {
        out.push_back({"Name", c.name});
        if (!c.surname.empty() || !c.givenName.empty()) {
            out.push_back({"Surname", c.surname});
            out.push_back({"Given name", c.givenName});
        }
        if (!c.title.empty()) {
            out.push_back({"Title", c.title});
        }
    }
    if (!c.expiry.empty()) {
        out.push_back({"Expiry", c.expiry});
    } else if (!c.expiryRaw.empty()) {
        out.push_back({"Expiry", c.expiryRaw + " (no valid month)"});
    } else {
        out.push_back({"Expiry", "none"});
    }
    if (!c.serviceCode.empty()) {
        out.push_back(
            {"Service code", c.serviceCode + " (" + ServiceCodeMeaning(c.serviceCode) + ")"});
    } else {
        out.push_back({"Service code", "none"});
    }
    if (c.bothTracks) {
        std::string agreement;
        if (!c.hasTrack1) {
            agreement = "disagree: track 1 is not a bank card track";
        } else if (!c.hasTrack2) {
            agreement = "disagree: track 2 is not a bank card track";
        } else if (c.tracksAgree) {
            agreement = "agree";
        } else {
            agreement = "disagree:";
            if (c.track1Pan != c.track2Pan) {
                agreement += " card number";
            }
            if (c.track1Expiry != c.track2Expiry) {
                agreement += c.track1Pan != c.track2Pan ? ", expiry" : " expiry";
            }
        }
        out.push_back({"Tracks 1 and 2", agreement});
    }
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

void DescribeAamva(const AamvaCard& c, std::vector<Field>& out) {
    if (c.hasTrack1) {
        out.push_back({"State", c.state});
        out.push_back({"City", c.city});
        out.push_back({"Name", c.name});
        if (!c.nameParts.empty()) {
            out.push_back({"Family name", c.nameParts[0]});
            out.push_back({"Given names", Joined(c.nameParts, " ", 1)});
        }
        out.push_back({"Address", Joined(c.addressLines, ", ")});
    }
    if (c.hasTrack2) {
        out.push_back({"Issuer (IIN)", c.iin});
        out.push_back({"ID number", c.idNumber});
        out.push_back({"Expiry", LicenceExpiry(c)});
        if (!c.birthDate.empty()) {
            out.push_back({"Birth date", c.birthDate});
        } else {
            out.push_back(
                {"Birth date", c.birthRaw.empty() ? "none" : c.birthRaw + " (not a date)"});
        }
    }
    if (c.hasTrack3) {
        out.push_back({"Postal code", c.postalCode});
        out.push_back({"Class", c.licenceClass});
        out.push_back({"Restrictions", c.restrictions});
        out.push_back({"Endorsements", c.endorsements});
        const std::string sex = SexMeaning(c.sex);
        out.push_back({"Sex", sex.empty() ? c.sex : c.sex + " (" + sex + ")"});
        out.push_back({"Height", c.height});
        out.push_back({"Weight", c.weight});
        out.push_back({"Hair colour", c.hairColour});
        out.push_back({"Eye colour", c.eyeColour});
    }
}

}  // namespace

std::vector<Field> DescribeSwipe(const DecodedSwipe& d) {
    std::vector<Field> out;
    switch (d.kind) {
        case CardKind::Bank:
            out.push_back({"Kind", "bank card"});
            DescribeBank(d.bank, out);
            break;
        case CardKind::Aamva:
            out.push_back({"Kind", "driver licence or ID card"});
            DescribeAamva(d.aamva, out);
            break;
        case CardKind::Unknown:
            out.push_back({"Kind", "not recognised"});
            break;
    }
    for (const Track& t : d.tracks) {
        out.push_back({"Track " + std::to_string(t.number),
                       t.ended ? t.Text() : t.Text() + " (no end sentinel)"});
    }
    if (d.otherBytes) {
        out.push_back({"Other text", "present besides the tracks"});
    }
    return out;
}

}  // namespace tarvik::card
