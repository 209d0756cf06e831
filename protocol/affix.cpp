/*
 * Converts between prefix and suffix texts and the reader's 24-byte affix fields, each a length
 * byte followed by content. EncodeAffixField writes one field of a six-field block. It turns a
 * marker keyword into a single control byte and, for a suffix with Enter, appends CR LF.
 * DecodeAffixField reads a received field back into display text and an Enter state.
 * AffixFieldBytes and AffixTrackBytes give the raw bytes a field puts around a track, and
 * BuildAffixFrame wraps a whole block into the Affixes setting frame.
 */
#include "affix.h"

#include <algorithm>
#include <cstring>

#include "reader_settings.h"

namespace tarvik {

namespace {

constexpr char kStxDisplay[] = "\\STX";
constexpr char kEtxDisplay[] = "\\ETX";

// A keyword makes a marker only when its first occurrence is not at the start. An
// occurrence counts only where a character starts.
bool IsMarker(std::string_view text, std::string_view keyword, const std::vector<bool>* starts) {
    std::size_t pos = text.find(keyword);
    // When starts is given, occurrences at bytes that begin no character are skipped, and a
    // position past the end of starts counts as a start. Example: in "\STX" the keyword sits at 1,
    // so it is a marker, while "STX" alone sits at 0 and is not.
    while (pos != std::string_view::npos && starts != nullptr && pos < starts->size() &&
           !(*starts)[pos]) {
        pos = text.find(keyword, pos + 1);
    }
    return pos != std::string_view::npos && pos > 0;
}

}  // namespace

void EncodeAffixField(AffixBlock& block, int k, std::string_view text, bool enter,
                      const std::vector<bool>* characterStarts) {
    if (k < 1 || k > static_cast<int>(kAffixFieldCount)) {
        return;
    }
    std::uint8_t* field = block.data() + kAffixFieldSize * static_cast<std::size_t>(k - 1);
    std::memset(field, 0, kAffixFieldSize);

    std::uint8_t marker = 0;
    // ETX is tested first, so a text holding both keywords becomes 0x03, and a marker replaces the
    // whole text with that one byte.
    if (IsMarker(text, "ETX", characterStarts)) {
        marker = 0x03;
    } else if (IsMarker(text, "STX", characterStarts)) {
        marker = 0x02;
    }
    const std::uint8_t* body =
        marker != 0 ? &marker : reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = marker != 0 ? 1 : text.size();

    // With Enter the length byte counts CR LF too, so "\ETX" gives 3, 0x03, 0x0D, 0x0A. A body of
    // at most 20 bytes keeps 1 + n + 2 within the 24-byte field.
    if (enter && IsSuffixField(k)) {
        if (n > kAffixMaxText) {
            return;  // all 24 bytes zero
        }
        field[0] = static_cast<std::uint8_t>(n + 2);
        if (n > 0) {
            std::memcpy(field + 1, body, n);
        }
        field[1 + n] = 0x0D;
        field[2 + n] = 0x0A;
        return;
    }
    field[0] = static_cast<std::uint8_t>(n);  // an oversize text keeps its length, content zero
    if (n >= 1 && n <= kAffixMaxText) {
        std::memcpy(field + 1, body, n);
    }
}

DecodedAffix DecodeAffixField(const std::uint8_t* field, bool isSuffix) {
    DecodedAffix out;
    std::size_t len = field[0];
    if (len == 0) {
        return out;
    }
    if (len > kAffixContentSize) {
        len = kAffixContentSize;
    }
    char copy[kAffixContentSize + 1] = {};
    std::memcpy(copy, field + 1, len);

    if (isSuffix) {
        // CR LF anywhere in the content means Enter is on, and the last two of the len bytes are
        // then cleared.
        if (std::strstr(copy, "\r\n") != nullptr) {
            out.enter = EnterState::On;
            std::memset(copy + (len - 2), 0, sizeof copy - (len - 2));
        } else {
            out.enter = EnterState::Off;
        }
    }
    // Only a marker in the first byte is shown as its keyword; any other text ends at its first
    // zero byte.
    if (copy[0] == 0x02) {
        out.text = kStxDisplay;
    } else if (copy[0] == 0x03) {
        out.text = kEtxDisplay;
    } else {
        out.text = copy;
    }
    return out;
}

std::string AffixFieldBytes(const std::uint8_t* field) {
    const std::size_t n = std::min<std::size_t>(field[0], kAffixContentSize);
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        // Zero bytes are dropped, so an oversize text, whose field keeps only its length, yields
        // an empty string.
        if (field[1 + i] != 0) {
            out.push_back(static_cast<char>(field[1 + i]));
        }
    }
    return out;
}

std::string AffixTrackBytes(std::string_view text) {
    AffixBlock block{};
    // Field 1 is a prefix, so no CR LF is added whatever the text.
    EncodeAffixField(block, 1, text, false);
    return AffixFieldBytes(block.data());
}

DeviceFrame BuildAffixFrame(const std::array<std::string_view, kAffixFieldCount>& texts,
                            const std::array<bool, 3>& enter) {
    AffixBlock block{};
    for (int k = 1; k <= static_cast<int>(kAffixFieldCount); ++k) {
        // Suffix fields 2, 4 and 6 map through k / 2 - 1 to enter[0], enter[1] and enter[2].
        const bool suffixEnter = IsSuffixField(k) && enter[static_cast<std::size_t>(k / 2 - 1)];
        EncodeAffixField(block, k, texts[static_cast<std::size_t>(k - 1)], suffixEnter);
    }
    return BuildAffixFrame(block);
}

DeviceFrame BuildAffixFrame(const AffixBlock& block) {
    // Only the affix bytes are set, and SettingFrame builds the frame from the Affixes row of the
    // settings table.
    ReaderConfig c;
    c.affixes = block;
    return SettingFrame(Setting::Affixes, c);
}

}  // namespace tarvik
