#pragma once

// The set frame of each setting, with its value given as the setting's own type: the
// frames tests expect on the wire, built as the table of settings says.

#include <cstdint>

#include "protocol/frames.h"
#include "protocol/reader_config.h"
#include "protocol/reader_settings.h"

namespace tarvik {

inline DeviceFrame CardFormatFrame(CardFormat format) {
    return SettingFrame(Setting::CardFormat, static_cast<std::uint8_t>(format));
}
inline DeviceFrame BuzzerFrame(bool on) {
    return SettingFrame(Setting::Buzzer, on ? 1 : 0);
}
inline DeviceFrame TracksFrame(std::uint8_t t1, std::uint8_t t2, std::uint8_t t3) {
    ReaderConfig c;
    c.tracks = {t1, t2, t3};
    return SettingFrame(Setting::Tracks, c);
}
inline DeviceFrame SwipeEnterFrame(bool on) {
    return SettingFrame(Setting::SwipeEnter, on ? 1 : 0);
}

}  // namespace tarvik
