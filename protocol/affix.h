#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frames.h"

namespace tarvik {

constexpr std::size_t kAffixFieldSize = 24;
constexpr std::size_t kAffixContentSize = 23;
constexpr std::size_t kAffixFieldCount = 6;
constexpr std::size_t kAffixBlockSize = kAffixFieldSize * kAffixFieldCount;
constexpr std::size_t kAffixMaxText = 20;
constexpr std::size_t kAffixFrameSize = kAffixBlockSize + kFrameOverhead;

// One prefix or suffix field: a length byte and 23 content bytes.
using AffixField = std::array<std::uint8_t, kAffixFieldSize>;
// Six fields in the order: T1 prefix, T1 suffix, T2 prefix, T2 suffix, T3 prefix, T3 suffix.
using AffixBlock = std::array<std::uint8_t, kAffixBlockSize>;

enum class EnterState { None, Off, On };

struct DecodedAffix {
    std::string text;  // display text, bytes in the local encoding
    EnterState enter = EnterState::None;
};

// Odd field numbers are prefixes, even ones suffixes.
constexpr bool IsSuffixField(int k) {
    return k % 2 == 0;
}

// Writes field k (1..6) into the block; the Enter flag counts for suffixes only.
// `characterStarts`, when given, tells for each byte of the text whether a character
// of its encoding starts there: a marker keyword counts only at a character start, so
// the trail byte of a double-byte character never begins one. Without it every byte
// is a start, which holds for UTF-8 and single-byte encodings.
void EncodeAffixField(AffixBlock& block, int k, std::string_view text, bool enter,
                      const std::vector<bool>* characterStarts = nullptr);

// Decodes a received 24-byte field. A length byte beyond the field's own content
// is read as 23 so nothing outside the field is taken.
DecodedAffix DecodeAffixField(const std::uint8_t* field, bool isSuffix);

// The bytes a prefix or suffix with this text puts around a track: markers
// resolved, nothing for an oversize text; a suffix's Enter is left out.
std::string AffixTrackBytes(std::string_view text);
// The bytes a stored 24-byte field puts around a track, a suffix's Enter included.
std::string AffixFieldBytes(const std::uint8_t* field);

// The "Set Up" frame: texts in block order, Enter flags of the track 1..3 suffixes.
DeviceFrame BuildAffixFrame(const std::array<std::string_view, kAffixFieldCount>& texts,
                            const std::array<bool, 3>& enter);
// The "Set Up" frame carrying a block as it stands.
DeviceFrame BuildAffixFrame(const AffixBlock& block);

// Field k (1..6) of a block.
inline const std::uint8_t* AffixFieldAt(const AffixBlock& block, int k) {
    return block.data() + kAffixFieldSize * static_cast<std::size_t>(k - 1);
}

}  // namespace tarvik
