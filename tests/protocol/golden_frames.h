#pragma once

// Frames written out byte by byte from the frame format and the command catalogue.
// Both sides are tested against this one table: the host's frame builders and parser
// (protocol/) and the simulated reader's own encoder and host-frame reader (sim/),
// which share no code. A mistake on either side fails here instead of agreeing with
// itself.

#include <cstdint>
#include <string>
#include <vector>

#include "hex.h"

namespace tarvik::test {

struct GoldenFrame {
    const char* name;
    std::uint8_t address;
    std::uint16_t command;
    std::vector<std::uint8_t> data;  // unescaped
    std::vector<std::uint8_t> wire;  // the bytes on the link
};

inline std::vector<std::uint8_t> Cat(std::vector<std::uint8_t> a,
                                     const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::vector<std::uint8_t> Zeros(std::size_t n) {
    return std::vector<std::uint8_t>(n, 0);
}

// What the host sends: never escaped.
inline const std::vector<GoldenFrame>& GoldenHostFrames() {
    static const std::vector<GoldenFrame> frames = {
        {"read configuration", 0x01, 0, {}, Hex("AA BB 00 05 01 00 00 01 AB")},
        {"card format AAMVA", 0x00, 1, {0x01}, Hex("AA BB 00 06 00 00 01 01 00 AB")},
        {"buzzer on", 0x01, 2, {0x01}, Hex("AA BB 00 06 01 00 02 01 02 AB")},
        {"tracks all enabled", 0x01, 3, {1, 1, 1}, Hex("AA BB 00 08 01 00 03 01 01 01 03 AB")},
        {"restore defaults", 0x01, 5, {}, Hex("AA BB 00 05 01 00 05 04 AB")},
        {"heartbeat", 0x01, 6, {}, Hex("AA BB 00 05 01 00 06 07 AB")},
        {"disconnect", 0x01, 7, {0x00}, Hex("AA BB 00 06 01 00 07 00 06 AB")},
        {"swipe-data Enter off", 0x01, 10, {0x00}, Hex("AA BB 00 06 01 00 0A 00 0B AB")},
        // Track 1 prefix of three bytes AA '1' '7': a 0xAA in the data, sent as it is,
        // and a checksum of 0xAA.
        {"set up, prefix AA 31 37", 0x01, 4, Cat(Hex("03 AA 31 37"), Zeros(140)),
         Cat(Cat(Hex("AA BB 00 95 01 00 04 03 AA 31 37"), Zeros(140)), Hex("AA AB"))},
    };
    return frames;
}

// What the reader sends: 0xAA in length, address, command and data as AA 00; the
// checksum and end marker as they are.
inline const std::vector<GoldenFrame>& GoldenReaderFrames() {
    static const std::vector<GoldenFrame> frames = {
        {"buzzer set", 0x01, 2, {0x00}, Hex("AA BB 00 06 01 00 02 00 03 AB")},
        {"tracks refused", 0x01, 3, {0x01}, Hex("AA BB 00 06 01 00 03 01 03 AB")},
        {"heartbeat reply", 0x01, 6, {}, Hex("AA BB 00 05 01 00 06 07 AB")},
        {"card data AA", 0x01, 9, {0xAA}, Hex("AA BB 00 06 01 00 09 AA 00 A2 AB")},
        {"card data A2, checksum AA", 0x01, 9, {0xA2}, Hex("AA BB 00 06 01 00 09 A2 AA AB")},
        {"configuration, factory settings", 0x01, 0, Cat(Hex("00 01 01 01 01 00"), Zeros(144)),
         Cat(Cat(Hex("AA BB 00 9B 01 00 00 00 01 01 01 01 00"), Zeros(144)), Hex("01 AB"))},
    };
    return frames;
}

}  // namespace tarvik::test
