#pragma once

#include <array>
#include <iosfwd>
#include <optional>
#include <string>

#include "cli/command_context.h"
#include "cli/config_model.h"

namespace tarvik::cli {

// Texts (the reader's bytes) and Enter flags to change; fields left empty keep the
// reader's values, byte for byte.
struct AffixChanges {
    std::array<std::optional<std::string>, kAffixFieldCount> texts;  // block order
    std::array<std::optional<bool>, kTrackCount> enter;
};

int Show(CommandContext& ctx);
// Sets byte `part` of a setting that has bytes of its own (a track's: track - 1; 0
// for the others) to `value`, and verifies it.
int SetSetting(CommandContext& ctx, Setting setting, std::size_t part, std::uint8_t value);
int SetAffixes(CommandContext& ctx, const AffixChanges& changes);
int Reset(CommandContext& ctx);
// digits empty: buzzer time off.
int BuzzTime(CommandContext& ctx, const std::string& digits);
int Alarm(CommandContext& ctx, const std::string& digits);
struct WatchOptions {
    bool decode = false;  // add the decoded fields
    bool unmask = false;  // with decode: full card numbers
};
// count 0: until stopped.
int Watch(CommandContext& ctx, int count, const WatchOptions& options = {});
int Export(CommandContext& ctx, const std::string& path);
int Import(CommandContext& ctx, const ReaderConfig& wanted);

}  // namespace tarvik::cli
