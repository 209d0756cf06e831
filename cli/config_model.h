#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "protocol/affix.h"
#include "protocol/frames.h"
#include "protocol/reader_config.h"
#include "protocol/reader_settings.h"
#include "text/text_codec.h"

namespace tarvik::cli {

// What the table of settings (protocol/reader_settings.h) holds as bytes of its own,
// named by its JSON keys: every setting but the prefix and suffix fields.
inline bool ByteValued(const SettingRow& s) {
    return s.value.kind != SettingKind::Affixes;
}

// The setting of bytes of its own whose JSON key this is, and which of its bytes the
// key names; nullptr for the prefix and suffix fields' keys.
const SettingRow* SettingOfKey(const std::string& key, std::size_t& part);

// A value as `show` prints it ("on", "enabled", "AAMVA"), or "unknown (0xHH)".
std::string ShownValue(const SettingRow& s, std::uint8_t v);

// The prefix and suffix fields' names, shared by the JSON file, the diff report and
// the command line; the other settings' are in the table.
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

// Names of the fields that differ from the reader's factory settings (the table's;
// no prefix or suffix text and no Enter after any suffix).
std::vector<std::string> FactoryDiff(const ReaderConfig& got);

// For people: the reader's own settings, then each track's. `codec` shows the
// reader's texts on the terminal.
void PrintPlain(std::ostream& out, const ReaderConfig& config, const TextCodec& codec);

}  // namespace tarvik::cli
