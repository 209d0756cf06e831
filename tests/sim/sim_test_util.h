#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/frame_parser.h"
#include "tests/protocol/hex.h"

namespace tarvik::sim::test {

using tarvik::test::Hex;

template <typename T>
std::vector<std::uint8_t> Bytes(const T& b) {
    return std::vector<std::uint8_t>(b.begin(), b.end());
}

inline std::vector<std::uint8_t> Bytes(const std::string& s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

// The host's view of what the reader sent: every frame the project's parser accepts.
struct Frames {
    FrameParser parser;
    std::vector<ResponseRecord> records;

    void Feed(const std::uint8_t* bytes, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            parser.FeedByte(bytes[i]);
            if (parser.Record().complete) {
                records.push_back(parser.Record());
                parser.Record().complete = 0;
            }
        }
    }
    void Feed(const std::vector<std::uint8_t>& bytes) { Feed(bytes.data(), bytes.size()); }
};

}  // namespace tarvik::sim::test
