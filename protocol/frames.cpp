/*
 * Builds the frames and ASCII commands the host sends. BuildFrame copies the data to offset 7, and
 * SealFrame fills in the header, big-endian length, address, command, checksum and end marker. The
 * named frame builders wrap BuildFrame with fixed codes, and DigitsCommand forms the
 * digit-carrying ASCII commands.
 */
#include "frames.h"

#include <algorithm>
#include <cstring>

namespace tarvik {

std::uint8_t FrameChecksum(const std::uint8_t* frame, std::size_t lengthField) {
    std::uint8_t x = 0;
    // Example: L = 6 (one data byte) XORs bytes 4 to 7, that is the address, both command bytes
    // and the data byte; the length bytes are not summed.
    for (std::size_t i = kFrameAddress; i <= lengthField + 1; ++i) {
        x ^= frame[i];
    }
    return x;
}

void SealFrame(std::uint8_t* frame, std::size_t dataLength, std::uint8_t address,
               std::uint8_t command) {
    const std::size_t length = dataLength + kLengthOverhead;
    frame[0] = kHeader1;
    frame[1] = kHeader2;
    frame[kFrameLengthHigh] = static_cast<std::uint8_t>(length >> 8);
    frame[kFrameLengthHigh + 1] = static_cast<std::uint8_t>(length & 0xFF);
    frame[kFrameAddress] = address;
    frame[kFrameCommandHigh] = 0x00;
    frame[kFrameCommand] = command;
    // The checksum sits right after the last data byte, at L + 2, and the end marker after it, so
    // the frame is L + 4 = data + 9 bytes long.
    frame[length + 2] = FrameChecksum(frame, length);
    frame[length + 3] = kEndMarker;
}

DeviceFrame BuildFrame(std::uint8_t address, std::uint8_t command, const std::uint8_t* data,
                       std::size_t dataLength) {
    DeviceFrame f;
    // The data is clamped to 144 bytes so that it plus nine bytes of overhead fits the 153-byte
    // frame; a 144-byte affix block fits exactly.
    dataLength = std::min(dataLength, kLongestHostFrame - kFrameOverhead);
    if (data != nullptr && dataLength > 0) {
        std::memcpy(f.bytes.data() + kFrameData, data, dataLength);
    }
    SealFrame(f.bytes.data(), dataLength, address, command);
    f.size = dataLength + kFrameOverhead;
    return f;
}

namespace {
DeviceFrame NoData(std::uint8_t command) {
    return BuildFrame(kHostAddress, command, nullptr, 0);
}
DeviceFrame OneByte(std::uint8_t address, std::uint8_t command, std::uint8_t value) {
    return BuildFrame(address, command, &value, 1);
}

AsciiCommand DigitsCommand(const char* head, std::string_view digits) {
    AsciiCommand c;
    if (digits.empty()) {
        return c;
    }
    std::memcpy(c.bytes.data(), head, 5);
    // Up to four digits are right-aligned over "0000", so "25" gives "BZ01T0025"; only the first
    // four characters of a longer text are taken.
    std::memset(c.bytes.data() + 5, '0', 4);
    const std::size_t n = std::min<std::size_t>(digits.size(), 4);
    std::memcpy(c.bytes.data() + 9 - n, digits.data(), n);
    c.size = 9;
    return c;
}
}  // namespace

DeviceFrame ReadConfigFrame() {
    return NoData(CMD_READ_CONFIG);
}
DeviceFrame RestoreDefaultsFrame() {
    return NoData(CMD_RESTORE_DEFAULTS);
}
DeviceFrame HeartbeatFrame() {
    return NoData(CMD_HEARTBEAT);
}
DeviceFrame DisconnectFrame() {
    return OneByte(kHostAddress, CMD_DISCONNECT, 0);
}

AsciiCommand BuzzTimeOffCommand() {
    AsciiCommand c;
    std::memcpy(c.bytes.data(), "BZ00", 4);
    c.size = 4;
    return c;
}
AsciiCommand BuzzTimeSetupCommand(std::string_view digits) {
    return DigitsCommand("BZ01T", digits);
}
AsciiCommand AlarmCommand(std::string_view digits) {
    return DigitsCommand("AZ01T", digits);
}

}  // namespace tarvik
