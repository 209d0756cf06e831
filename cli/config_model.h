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
#include "text/text_codec.h"

namespace tarvik::cli {

// Version 2 carries texts in a stated encoding with exact escapes and, where a text
// cannot say it, the field's own bytes. Version 1 files are still read.
constexpr int kConfigFileVersion = 2;
constexpr char kConfigFileFormat[] = "tarvik-config";

// The reader's configuration as the tool handles it. Numeric fields keep the raw value
// the reader sent (card format already reduced to its low four bits), so a value the
// protocol does not define can be shown and reported instead of being guessed. The
// prefix and suffix fields are kept as the reader's bytes: what is not changed goes
// back exactly as it came.
struct ReaderConfig {
    std::uint8_t cardFormat = 0;           // 0 ISO, 1 AAMVA, 2 CADMV
    std::uint8_t buzzer = 0;               // 1 on, 0 off
    std::array<std::uint8_t, 3> tracks{};  // 1 enabled, 0 disabled
    std::uint8_t swipeEnter = 0;           // 1 on, 0 off
    AffixBlock affixes{};                  // T1 prefix, T1 suffix, T2 prefix, ...
};

// Field names, shared by the JSON file, the diff report and the command line.
std::string AffixKey(int k);      // k = 1..6: "t1_prefix", "t1_suffix", ...
std::string EnterKey(int track);  // "t1_enter", ...

// Field k's display text (reader bytes, "\STX" and "\ETX" for the markers) and, for a
// suffix, its Enter state.
DecodedAffix AffixOf(const ReaderConfig& config, int k);

// Builds field k from a text in the reader's bytes, as the reader will store it. The
// codec tells where its characters start.
void SetAffix(ReaderConfig& config, int k, const std::string& text, bool enter,
              const TextCodec& codec);

// Decodes the configuration response data; bytes beyond size read as 0.
ReaderConfig DecodeConfig(const std::uint8_t* data, std::size_t size);

// The "Set Up" frame carrying the six fields.
DeviceFrame AffixFrameFor(const ReaderConfig& config);

// Names of the fields whose read-back value differs from the wanted one; prefix and
// suffix fields compare byte for byte.
std::vector<std::string> DiffFields(const ReaderConfig& wanted, const ReaderConfig& got);

const char* CardFormatName(std::uint8_t value);  // "iso", "aamva", "cadmv"; nullptr if unknown

// The exported form. `codec` turns the reader's texts into UTF-8.
nlohmann::json ToJson(const ReaderConfig& config, const TextCodec& codec);
// Parses and checks an exported file. Texts of a file that names no encoding are in
// `encoding` (empty: the locale's). On failure returns false and a message naming the
// offending field.
bool FromJson(const std::string& fileText, const std::string& encoding, ReaderConfig& out,
              std::string& error);

// For people: `codec` shows the reader's texts on the terminal.
void PrintPlain(std::ostream& out, const ReaderConfig& config, const TextCodec& codec);

}  // namespace tarvik::cli
