/*
 * Converts the reader's configuration between its wire data and a ReaderConfig, driven entirely by
 * the settings table. Each row gives a member's bytes, its offset in the answer and a mask.
 */
#include "reader_config.h"

#include <algorithm>
#include <iterator>

#include "reader_settings.h"

namespace tarvik {

bool ReaderConfig::operator==(const ReaderConfig& o) const {
    return std::all_of(std::begin(kSettings), std::end(kSettings), [&](const SettingRow& s) {
        const ConfigField& f = s.value.field;
        // Only bytes that belong to a setting are compared.
        return std::equal(f.In(*this), f.In(*this) + f.size, f.In(o));
    });
}

ReaderConfig DecodeConfig(const std::uint8_t* data, std::size_t size) {
    auto at = [&](std::size_t i) -> std::uint8_t { return i < size ? data[i] : 0; };
    ReaderConfig c;
    for (const SettingRow& s : kSettings) {
        std::uint8_t* bytes = s.value.field.In(c);
        for (std::size_t i = 0; i < s.value.field.size; ++i) {
            // Each byte is masked by its setting's configMask as it is read. EncodeConfig writes
            // the bytes back unmasked, and bytes of no setting stay 0.
            bytes[i] = at(s.wire.configOffset + i) & s.wire.configMask;
        }
    }
    return c;
}

ConfigData EncodeConfig(const ReaderConfig& c) {
    ConfigData d{};
    for (const SettingRow& s : kSettings) {
        const std::uint8_t* bytes = s.value.field.In(c);
        std::copy(bytes, bytes + s.value.field.size,
                  d.begin() + static_cast<std::ptrdiff_t>(s.wire.configOffset));
    }
    return d;
}

}  // namespace tarvik
