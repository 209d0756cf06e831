#include "keys/layout_check.h"

#include <optional>

namespace tarvik::keys {

ReaderOutput OutputOf(const std::array<bool, 3>& tracks, const std::array<std::string, 3>& prefix,
                      const std::array<std::string, 3>& suffix, bool enter) {
    ReaderOutput out;
    out.tracks = tracks;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        out.affixes.push_back(prefix[t]);
        out.affixes.push_back(suffix[t]);
    }
    out.enter = enter;
    return out;
}

namespace {

bool IsEnter(unsigned char b) {
    return b == '\r' || b == '\n';
}

// The key a US keyboard gives the byte with; none for control bytes and bytes above
// ASCII, which a keyboard reader cannot type.
std::optional<Key> UsKey(const Layout& us, unsigned char b) {
    if (IsEnter(b))
        return Key{kEnterCode, false};
    if (b < 0x20 || b >= 0x7F)
        return std::nullopt;
    return us.KeyFor(b);
}

void AddRange(std::string& s, char from, char to) {
    for (char c = from; c <= to; ++c)
        s.push_back(c);
}

}  // namespace

std::string CharactersSent(const ReaderOutput& out) {
    std::string all;
    if (out.tracks[0])
        AddRange(all, 0x20, 0x5F);
    if (out.tracks[1] || out.tracks[2])
        AddRange(all, 0x30, 0x3F);
    for (const auto& a : out.affixes)
        all += a;
    if (out.enter)
        all.push_back('\r');
    std::string once;
    bool seen[256] = {};
    for (char c : all) {
        auto b = static_cast<unsigned char>(c);
        // One Enter: a "\r\n" of a suffix is the same key.
        if (b == '\n')
            b = '\r';
        if (!seen[b])
            once.push_back(static_cast<char>(b));
        seen[b] = true;
    }
    return once;
}

const char* ArrivalKey(Arrival a) {
    switch (a) {
        case Arrival::Same:
            return "same";
        case Arrival::Changed:
            return "changed";
        case Arrival::DeadKey:
            return "dead key";
        case Arrival::Nothing:
            return "nothing";
        case Arrival::NotTypable:
            return "not typable";
    }
    return "";
}

std::vector<CharCheck> CheckCharacters(const Layout& us, const Layout& target,
                                       std::string_view chars) {
    std::vector<CharCheck> out;
    bool seen[256] = {};
    for (char c : chars) {
        auto b = static_cast<unsigned char>(c);
        if (seen[b])
            continue;
        seen[b] = true;
        CharCheck check;
        check.sent = b;
        auto key = UsKey(us, b);
        if (!key) {
            check.arrival = Arrival::NotTypable;
        } else if (target.IsDeadKey(*key, &check.arrives)) {
            check.arrival = Arrival::DeadKey;
        } else {
            auto typist = target.NewTypist();
            check.arrives = typist->Press(*key) + typist->Finish();
            const std::string expect = IsEnter(b) ? "\r" : std::string(1, c);
            check.arrival = check.arrives == expect ? Arrival::Same
                            : check.arrives.empty() ? Arrival::Nothing
                                                    : Arrival::Changed;
        }
        if (check.arrival != Arrival::Same && !IsEnter(b))
            check.altGrOnly = target.OnlyWithAltGr(b);
        out.push_back(std::move(check));
    }
    return out;
}

std::vector<std::string> TypeBytes(const Layout& us, const Layout& target, std::string_view bytes) {
    std::vector<std::string> out(bytes.size());
    auto typist = target.NewTypist();
    std::size_t last = 0;  // the press that a dead key still waiting would land on
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        if (b == '\n' && i > 0 && bytes[i - 1] == '\r')
            continue;
        auto key = UsKey(us, b);
        if (!key)
            continue;
        out[i] = typist->Press(*key);
        last = i;
    }
    if (!bytes.empty())
        out[last] += typist->Finish();
    return out;
}

std::string TypedText(const Layout& us, const Layout& target, std::string_view bytes,
                      std::string_view masked) {
    auto typed = TypeBytes(us, target, bytes);
    std::string text;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        bool hidden = i < masked.size() && masked[i] != bytes[i];
        text += hidden ? std::string("*") : typed[i];
    }
    return text;
}

std::size_t ChangedCount(const std::vector<CharCheck>& checks) {
    std::size_t n = 0;
    for (const auto& c : checks)
        n += c.arrival != Arrival::Same;
    return n;
}

}  // namespace tarvik::keys
