#pragma once

#include <cstdint>
#include <vector>

#include "link/hid_backend.h"

namespace tarvik {

// How the reader shows itself on USB: its configuration interface is HID interface 1
// of this vendor and product, and only this release speaks the protocol.
constexpr std::uint16_t kReaderVendorId = 0x5689;
constexpr std::uint16_t kReaderProductId = 0x1126;
constexpr std::uint16_t kReaderRelease = 0x0200;
constexpr int kReaderInterface = 1;

// The reader's configuration interface, of whatever release.
inline bool IsReaderFamily(const HidDeviceInfo& info) {
    return info.vendorId == kReaderVendorId && info.productId == kReaderProductId &&
           info.interfaceNumber == kReaderInterface;
}

// The reader's configuration interface in the release the program supports.
inline bool IsReader(const HidDeviceInfo& info) {
    return IsReaderFamily(info) && info.releaseNumber == kReaderRelease;
}

// The first interface in the list that is the reader; nullptr when there is none.
inline const HidDeviceInfo* FindReader(const std::vector<HidDeviceInfo>& devices) {
    for (const HidDeviceInfo& d : devices) {
        if (IsReader(d)) {
            return &d;
        }
    }
    return nullptr;
}

}  // namespace tarvik
