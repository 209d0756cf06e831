#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "affix.h"
#include "frames.h"

namespace tarvik {

// The reader's configuration as a value. Every field keeps the byte the reader holds
// (the card format reduced to its low four bits), so a value the protocol does not
// define stays visible instead of being guessed. The prefix and suffix fields are the
// reader's own bytes. Each member is one setting of the table in reader_settings.h,
// which says what it is; every member is a byte or an array of bytes.
struct ReaderConfig {
    std::uint8_t cardFormat = 0;                     // 0 ISO, 1 AAMVA, 2 CADMV
    std::uint8_t buzzer = 0;                         // 1 on, 0 off
    std::array<std::uint8_t, kTrackCount> tracks{};  // 1 enabled, 0 disabled
    std::uint8_t swipeEnter = 0;                     // 1 on, 0 off
    AffixBlock affixes{};                            // T1 prefix, T1 suffix, T2 prefix, ...

    // Every setting of the table, byte for byte.
    bool operator==(const ReaderConfig& o) const;
    bool operator!=(const ReaderConfig& o) const { return !(*this == o); }
};

using ConfigData = std::array<std::uint8_t, config::kDataLength>;

// The configuration answer's data; bytes beyond `size` read as 0.
ReaderConfig DecodeConfig(const std::uint8_t* data, std::size_t size);
// The data of the configuration answer that reports `c`.
ConfigData EncodeConfig(const ReaderConfig& c);

// A frame of the read-configuration code is a configuration only when it carries one
// whole: a shorter one is the echo of the host's own query on a line that loops back.
inline bool IsConfigurationAnswer(std::uint16_t command, std::size_t dataLength) {
    return command == CMD_READ_CONFIG && dataLength >= config::kDataLength;
}

}  // namespace tarvik
