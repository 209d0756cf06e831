#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The frame format as the reader sees it. Deliberately separate from the host's
// code in protocol/: the simulator checks the host against its own reading of the
// format, so a mistake on either side shows up as a disagreement, not as a pass.
namespace tarvik::sim::wire {

// AA BB, a 16-bit length L (big-endian, counts address .. end marker), address,
// 16-bit command, data, XOR checksum, AB.
constexpr std::uint8_t kStart = 0xAA;
constexpr std::uint8_t kSecond = 0xBB;
constexpr std::uint8_t kEnd = 0xAB;
// In what the reader sends, 0xAA inside the length, address, command and data
// travels as AA 00.
constexpr std::uint8_t kEscape = 0xAA;
// L minus the data length: address, two command bytes, checksum, end marker.
constexpr std::size_t kLengthBeyondData = 5;
// Bytes before the data: start, second, two length bytes, address, two command bytes.
constexpr std::size_t kHeadSize = 7;

// Command codes (the low command byte; the high one is 0 for all of them).
enum Code : std::uint8_t {
    kReadConfig = 0,
    kSetCardFormat = 1,
    kSetBuzzer = 2,
    kSetTracks = 3,
    kSetAffixes = 4,
    kRestoreDefaults = 5,
    kHeartbeat = 6,
    kDisconnect = 7,
    kCardData = 9,
    kSetSwipeEnter = 10,
};

// The configuration answer's data: six setting bytes, then the six prefix/suffix
// fields of 24 bytes (a length byte and 23 content bytes) each.
constexpr std::size_t kConfigSize = 150;
constexpr std::size_t kConfigAffixes = 6;
constexpr std::size_t kAffixFieldSize = 24;
constexpr std::size_t kAffixFields = 6;
constexpr std::size_t kAffixBlockSize = kAffixFieldSize * kAffixFields;
using AffixBytes = std::array<std::uint8_t, kAffixBlockSize>;

// XOR of `count` bytes, the first one included as it is.
std::uint8_t Xor(const std::uint8_t* bytes, std::size_t count);

// A whole frame as the reader puts it on the wire, escapes included.
std::vector<std::uint8_t> ReaderFrame(std::uint8_t address, std::uint16_t command,
                                      const std::uint8_t* data, std::size_t size);
inline std::vector<std::uint8_t> ReaderFrame(std::uint8_t address, std::uint16_t command,
                                             const std::vector<std::uint8_t>& data) {
    return ReaderFrame(address, command, data.data(), data.size());
}

}  // namespace tarvik::sim::wire
