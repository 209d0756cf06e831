#include "reader_config.h"

#include <algorithm>

namespace tarvik {

ReaderConfig DecodeConfig(const std::uint8_t* data, std::size_t size) {
    auto at = [&](std::size_t i) -> std::uint8_t { return i < size ? data[i] : 0; };
    ReaderConfig c;
    c.cardFormat = at(config::kCardFormat) & 0x0F;
    c.buzzer = at(config::kBuzzer);
    c.tracks = {at(config::kTrack1), at(config::kTrack2), at(config::kTrack3)};
    c.swipeEnter = at(config::kSwipeEnter);
    for (std::size_t i = 0; i < kAffixBlockSize; ++i) {
        c.affixes[i] = at(config::kAffixBlock + i);
    }
    return c;
}

ConfigData EncodeConfig(const ReaderConfig& c) {
    ConfigData d{};
    d[config::kCardFormat] = c.cardFormat;
    d[config::kBuzzer] = c.buzzer;
    d[config::kTrack1] = c.tracks[0];
    d[config::kTrack2] = c.tracks[1];
    d[config::kTrack3] = c.tracks[2];
    d[config::kSwipeEnter] = c.swipeEnter;
    std::copy(c.affixes.begin(), c.affixes.end(), d.begin() + config::kAffixBlock);
    return d;
}

}  // namespace tarvik
