/*
 * Builds a frame as the reader would send it, the counterpart of FrameParser's unescaping.
 */
#include "reader_frame.h"

#include "frames.h"

namespace tarvik {

std::vector<std::uint8_t> EncodeReaderFrame(std::uint8_t address, std::uint16_t command,
                                            const std::uint8_t* data, std::size_t size) {
    const std::size_t length = size + kLengthOverhead;
    const std::uint8_t head[] = {
        static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF), address,
        static_cast<std::uint8_t>(command >> 8), static_cast<std::uint8_t>(command & 0xFF)};
    std::vector<std::uint8_t> out = {kHeader1, kHeader2};
    out.reserve(size + kFrameOverhead + 8);
    std::uint8_t checksum = 0;
    // An escaped byte is written and then followed by 0x00, while the checksum XORs the unescaped
    // value. So a data byte 0xAA adds AA 00 to the stream but only 0xAA to the checksum.
    auto put = [&](std::uint8_t b, bool summed) {
        out.push_back(b);
        if (b == kEscapeByte) {
            out.push_back(0x00);
        }
        if (summed) {
            checksum ^= b;
        }
    };
    // The length bytes are escaped but not summed, matching FrameChecksum, which starts at the
    // address.
    put(head[0], false);
    put(head[1], false);
    for (std::size_t i = 2; i < sizeof head; ++i) {
        put(head[i], true);
    }
    for (std::size_t i = 0; i < size; ++i) {
        put(data[i], true);
    }
    out.push_back(checksum);
    out.push_back(kEndMarker);
    return out;
}

}  // namespace tarvik
