/*
 * Helpers that turn hex text or any byte container into a byte vector, so the tests compare frames
 * as vectors.
 */
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace tarvik::test {

// "AA BB 00 05" -> bytes
inline std::vector<std::uint8_t> Hex(const std::string& text) {
    std::vector<std::uint8_t> out;
    std::istringstream in(text);
    std::string tok;
    while (in >> tok) {
        // Each whitespace-separated token is read in base 16, and the cast keeps its low eight
        // bits. A token with no hex digit makes std::stoul throw.
        out.push_back(static_cast<std::uint8_t>(std::stoul(tok, nullptr, 16)));
    }
    return out;
}

// Works for any type with begin() and end() over bytes, such as DeviceFrame.
template <typename Bytes>
std::vector<std::uint8_t> ToVector(const Bytes& b) {
    return std::vector<std::uint8_t>(b.begin(), b.end());
}

}  // namespace tarvik::test
