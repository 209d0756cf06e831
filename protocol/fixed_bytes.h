#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarvik {

// A byte sequence of bounded size kept inline: frames are built without allocating.
template <std::size_t N>
struct FixedBytes {
    std::array<std::uint8_t, N> bytes{};
    std::size_t size = 0;

    const std::uint8_t* data() const { return bytes.data(); }
    std::uint8_t* data() { return bytes.data(); }
    const std::uint8_t* begin() const { return bytes.data(); }
    const std::uint8_t* end() const { return bytes.data() + size; }
    std::uint8_t operator[](std::size_t i) const { return bytes[i]; }
};

}  // namespace tarvik
