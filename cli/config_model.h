#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "protocol/affix.h"
#include "protocol/frames.h"
#include "protocol/reader_config.h"
#include "text/text_codec.h"

namespace tarvik::cli {

// Field names, shared by the JSON file, the diff report and the command line.
std::string TrackKey(int track);  // "track1", ...
std::string AffixKey(int k);      // k = 1..6: "t1_prefix", "t1_suffix", ...
std::string EnterKey(int track);  // "t1_enter", ...

inline bool EnterOn(EnterState s) {
    return s == EnterState::On;
}

// Field k's display text (reader bytes, "\STX" and "\ETX" for the markers) and, for a
// suffix, its Enter state.
DecodedAffix AffixOf(const ReaderConfig& config, int k);

// Builds field k from a text in the reader's bytes, as the reader will store it. The
// codec tells where its characters start.
void SetAffix(ReaderConfig& config, int k, const std::string& text, bool enter,
              const TextCodec& codec);

// The "Set Up" frame carrying the six fields.
DeviceFrame AffixFrameFor(const ReaderConfig& config);

// Names of the fields whose read-back value differs from the wanted one; prefix and
// suffix fields compare byte for byte.
std::vector<std::string> DiffFields(const ReaderConfig& wanted, const ReaderConfig& got);

// Names of the fields that differ from the reader's factory settings: ISO, buzzer
// on, every track enabled, no Enter after the data, no prefix or suffix text and no
// Enter after any suffix.
std::vector<std::string> FactoryDiff(const ReaderConfig& got);

const char* CardFormatName(std::uint8_t value);  // "iso", "aamva", "cadmv"; nullptr if unknown

// For people: `codec` shows the reader's texts on the terminal.
void PrintPlain(std::ostream& out, const ReaderConfig& config, const TextCodec& codec);

}  // namespace tarvik::cli
