#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "link/hid_link.h"

namespace tarvik {

// The reader takes an output report only after it has handled the one before, so the
// reports of a frame longer than one report go out this far apart.
constexpr std::chrono::milliseconds kReportSpacing{300};

// Hands the frame to `send` as 64-byte pieces in order, the last one padded with
// zeros, and calls `pause` between two pieces. Stops at the first piece `send` refuses
// (returns false); returns whether every piece went.
template <typename Send, typename Pause>
bool SendInReports(const std::uint8_t* bytes, std::size_t size, Send&& send, Pause&& pause) {
    for (std::size_t offset = 0; offset < size; offset += kHidPayloadSize) {
        if (offset > 0) {
            pause();
        }
        std::uint8_t piece[kHidPayloadSize] = {};
        std::memcpy(piece, bytes + offset, std::min(kHidPayloadSize, size - offset));
        if (!send(static_cast<const std::uint8_t*>(piece))) {
            return false;
        }
    }
    return true;
}

}  // namespace tarvik
