#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvik {

// A frame as the reader sends it: every 0xAA in the length, address, command and
// data fields travels as AA 00; the checksum (over the unescaped bytes) and the end
// marker never are escaped. The inverse of what FrameParser undoes.
std::vector<std::uint8_t> EncodeReaderFrame(std::uint8_t address, std::uint16_t command,
                                            const std::uint8_t* data, std::size_t size);

}  // namespace tarvik
