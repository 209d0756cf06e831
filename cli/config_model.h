#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/affix.h"
#include "protocol/frames.h"

namespace tarvik::cli {

constexpr int kConfigFileVersion = 1;
constexpr char kConfigFileFormat[] = "tarvik-config";

// The reader's configuration as the tool handles it. Numeric fields keep the raw value
// the reader sent (card format already reduced to its low four bits), so a value the
// protocol does not define can be shown and reported instead of being guessed.
struct ReaderConfig {
    std::uint8_t cardFormat = 0;           // 0 ISO, 1 AAMVA, 2 CADMV
    std::uint8_t buzzer = 0;               // 1 on, 0 off
    std::array<std::uint8_t, 3> tracks{};  // 1 enabled, 0 disabled
    std::uint8_t swipeEnter = 0;           // 1 on, 0 off
    // Display texts in block order: T1 prefix, T1 suffix, T2 prefix, ... ("\STX", "\ETX"
    // stand for the markers).
    std::array<std::string, kAffixFieldCount> texts;
    // Enter after the suffix of tracks 1..3; a received empty suffix field has none.
    std::array<EnterState, 3> enter{EnterState::None, EnterState::None, EnterState::None};
};

// Field names, shared by the JSON file, the diff report and the command line.
std::string AffixKey(int k);      // k = 1..6: "t1_prefix", "t1_suffix", ...
std::string EnterKey(int track);  // "t1_enter", ...

// Decodes the configuration response data; bytes beyond size read as 0.
ReaderConfig DecodeConfig(const std::uint8_t* data, std::size_t size);

// What the reader will report after it has stored these settings: the texts pass
// through the field encoding (markers, Enter), so they compare like for like.
ReaderConfig AsStored(const ReaderConfig& wanted);

// The "Set Up" frame carrying the six texts and the three Enter flags.
DeviceFrame AffixFrameFor(const ReaderConfig& config);

// Names of the fields whose read-back value differs from the wanted one. An Enter
// state "none" counts as off.
std::vector<std::string> DiffFields(const ReaderConfig& wanted, const ReaderConfig& got);

const char* CardFormatName(std::uint8_t value);  // "iso", "aamva", "cadmv"; nullptr if unknown

nlohmann::json ToJson(const ReaderConfig& config);
// Parses and checks an exported file. On failure returns false and a message naming
// the offending field.
bool FromJson(const std::string& fileText, ReaderConfig& out, std::string& error);

void PrintPlain(std::ostream& out, const ReaderConfig& config);

}  // namespace tarvik::cli
