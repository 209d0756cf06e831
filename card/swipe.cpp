#include "card/swipe.h"

namespace tarvik::card {

namespace {

const std::string* DataOf(const DecodedSwipe& d, int number) {
    const Track* t = d.FindTrack(number);
    return t != nullptr ? &t->data : nullptr;
}

bool DecodeBank(DecodedSwipe& d) {
    const std::string* t1 = DataOf(d, 1);
    const std::string* t2 = DataOf(d, 2);
    BankTrack b1;
    BankTrack b2;
    const bool ok1 = t1 != nullptr && ParseBankTrack1(*t1, b1);
    const bool ok2 = t2 != nullptr && ParseBankTrack2(*t2, b2);
    if (!ok1 && !ok2) {
        return false;
    }
    // A driver licence's track 2 has the bank layout too: without a bank track 1
    // the licence issuer range decides.
    if (!ok1 && b2.pan.compare(0, 3, "636") == 0) {
        AamvaCard probe;
        if (ParseAamvaTrack2(*t2, probe)) {
            return false;
        }
    }
    BankCard& c = d.bank;
    c.hasTrack1 = ok1;
    c.hasTrack2 = ok2;
    c.track1Pan = b1.pan;
    c.track2Pan = b2.pan;
    c.track1Expiry = b1.expiry;
    c.track2Expiry = b2.expiry;
    const BankTrack& main = ok2 ? b2 : b1;
    c.pan = main.pan;
    c.expiryRaw = main.expiry;
    c.serviceCode = main.serviceCode;
    if (c.serviceCode.empty()) {
        c.serviceCode = b1.serviceCode;
    }
    if (c.expiryRaw.empty()) {
        c.expiryRaw = b1.expiry;
    }
    c.expiry = FormatExpiry(c.expiryRaw);
    c.brand = BrandOf(c.pan);
    c.luhn = LuhnValid(c.pan);
    c.name = b1.name;
    SplitName(c.name, c);
    c.bothTracks = t1 != nullptr && t2 != nullptr;
    c.tracksAgree = ok1 && ok2 && b1.pan == b2.pan && b1.expiry == b2.expiry;
    d.kind = CardKind::Bank;
    return true;
}

bool DecodeAamva(DecodedSwipe& d) {
    const std::string* t1 = DataOf(d, 1);
    const std::string* t2 = DataOf(d, 2);
    const std::string* t3 = DataOf(d, 3);
    AamvaCard c;
    const bool ok2 = t2 != nullptr && ParseAamvaTrack2(*t2, c);
    const bool ok1 =
        t1 != nullptr && t1->find('^') != std::string::npos && ParseAamvaTrack1(*t1, c);
    // Track 1 alone must look like a licence: a known jurisdiction and fields.
    if (!ok2 && !(ok1 && IsJurisdiction(c.state))) {
        return false;
    }
    if (t3 != nullptr) {
        ParseAamvaTrack3(*t3, c);
    }
    d.aamva = std::move(c);
    d.kind = CardKind::Aamva;
    return true;
}

}  // namespace

const char* CardKindKey(CardKind kind) {
    switch (kind) {
        case CardKind::Bank:
            return "bank";
        case CardKind::Aamva:
            return "aamva";
        case CardKind::Unknown:
            break;
    }
    return "unknown";
}

const Track* DecodedSwipe::FindTrack(int number) const {
    for (const Track& t : tracks) {
        if (t.number == number) {
            return &t;
        }
    }
    return nullptr;
}

DecodedSwipe DecodeSwipe(std::string_view text, const ReaderAffixes& affixes) {
    DecodedSwipe d;
    SplitSwipe split = SplitTracks(text, affixes);
    d.tracks = std::move(split.tracks);
    d.otherBytes = split.otherBytes;
    if (!DecodeBank(d)) {
        DecodeAamva(d);
    }
    return d;
}

}  // namespace tarvik::card
