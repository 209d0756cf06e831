#include "sim/reader_wire.h"

namespace tarvik::sim::wire {

std::uint8_t Xor(const std::uint8_t* bytes, std::size_t count) {
    std::uint8_t sum = 0;
    for (const std::uint8_t* p = bytes; p != bytes + count; ++p) {
        sum = static_cast<std::uint8_t>(sum ^ *p);
    }
    return sum;
}

std::vector<std::uint8_t> ReaderFrame(std::uint8_t address, std::uint16_t command,
                                      const std::uint8_t* data, std::size_t size) {
    const std::size_t length = size + kLengthBeyondData;
    // The unescaped bytes from the length through the last data byte.
    std::vector<std::uint8_t> body;
    body.reserve(size + 5);
    body.push_back(static_cast<std::uint8_t>((length >> 8) & 0xFF));
    body.push_back(static_cast<std::uint8_t>(length & 0xFF));
    body.push_back(address);
    body.push_back(static_cast<std::uint8_t>(command >> 8));
    body.push_back(static_cast<std::uint8_t>(command & 0xFF));
    if (size > 0) {
        body.insert(body.end(), data, data + size);
    }
    // The checksum leaves the length out: it starts at the address.
    const std::uint8_t checksum = Xor(body.data() + 2, body.size() - 2);

    std::vector<std::uint8_t> wireBytes = {kStart, kSecond};
    wireBytes.reserve(body.size() * 2 + 4);
    for (std::uint8_t b : body) {
        wireBytes.push_back(b);
        if (b == kEscape) {
            wireBytes.push_back(0x00);
        }
    }
    // Checksum and end marker go out as they are, even a checksum of 0xAA.
    wireBytes.push_back(checksum);
    wireBytes.push_back(kEnd);
    return wireBytes;
}

}  // namespace tarvik::sim::wire
