#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fixed_bytes.h"

namespace tarvik {

enum CommandCode : std::uint8_t {
    CMD_READ_CONFIG = 0,
    CMD_SET_CARD_FORMAT = 1,
    CMD_SET_BUZZER = 2,
    CMD_SET_TRACKS = 3,
    CMD_SET_AFFIXES = 4,
    CMD_RESTORE_DEFAULTS = 5,
    CMD_HEARTBEAT = 6,
    CMD_DISCONNECT = 7,
    CMD_CARD_DATA = 9,
    CMD_SET_SWIPE_ENTER = 10,
};

enum class CardFormat : std::uint8_t { Iso = 0, Aamva = 1, Cadmv = 2 };

// The tracks a card holds, and the reader reads: 1 to 3.
constexpr std::size_t kTrackCount = 3;

constexpr std::uint8_t kHeader1 = 0xAA;
constexpr std::uint8_t kHeader2 = 0xBB;
constexpr std::uint8_t kEndMarker = 0xAB;
constexpr std::uint8_t kEscapeByte = 0xAA;
constexpr std::uint8_t kHostAddress = 0x01;
constexpr std::uint8_t kCardFormatAddress = 0x00;

// Where a frame's fields sit, counted from its first header byte.
constexpr std::size_t kFrameLengthHigh = 2;  // the low byte follows
constexpr std::size_t kFrameAddress = 4;
constexpr std::size_t kFrameCommandHigh = 5;  // 0 in every frame the host sends
constexpr std::size_t kFrameCommand = 6;      // the CommandCode
constexpr std::size_t kFrameData = 7;

// Header (2) + length (2) + address, command (2), checksum, end marker.
constexpr std::size_t kFrameOverhead = 9;
constexpr std::size_t kLengthOverhead = 5;  // L = data length + 5
constexpr std::size_t kLongestHostFrame = 153;

using DeviceFrame = FixedBytes<kLongestHostFrame>;
using AsciiCommand = FixedBytes<9>;

// XOR of frame bytes 4 .. L+1 (address through the last data byte).
std::uint8_t FrameChecksum(const std::uint8_t* frame, std::size_t lengthField);

// Writes header, length, checksum and end marker around data already at offset 7.
void SealFrame(std::uint8_t* frame, std::size_t dataLength, std::uint8_t address,
               std::uint8_t command);

DeviceFrame BuildFrame(std::uint8_t address, std::uint8_t command, const std::uint8_t* data,
                       std::size_t dataLength);

DeviceFrame ReadConfigFrame();
DeviceFrame RestoreDefaultsFrame();
DeviceFrame HeartbeatFrame();
DeviceFrame DisconnectFrame();

// The one persistent tracks frame: every send carries the last known state of all three.
// reader_settings.cpp checks it against the table of settings.
struct TrackFrame {
    static constexpr std::size_t kSize = 12;
    std::uint8_t bytes[kSize] = {0xAA, 0xBB, 0x00, 0x08, 0x01, 0x00,
                                 0x03, 0x00, 0x00, 0x00, 0x02, 0xAB};

    static constexpr std::size_t kLength = 8;
    static constexpr std::size_t kChecksum = kFrameData + 3;

    // track 1..3: its state byte is data byte k - 1.
    std::uint8_t Track(int k) const { return bytes[kFrameData + k - 1]; }
    void SetTrack(int k, std::uint8_t value) { bytes[kFrameData + k - 1] = value; }
    void UpdateChecksum() { bytes[kChecksum] = FrameChecksum(bytes, kLength); }
};

// "BZ00"
AsciiCommand BuzzTimeOffCommand();
// "BZ01T" + four digits, the text right-aligned over "0000"; empty text gives size 0.
AsciiCommand BuzzTimeSetupCommand(std::string_view digits);
// "AZ01T" + four digits, as above.
AsciiCommand AlarmCommand(std::string_view digits);

// Layout of the configuration response data (command 0); the table of settings
// (reader_settings.h) says which setting each byte belongs to.
namespace config {
constexpr std::size_t kCardFormat = 0;
constexpr std::size_t kBuzzer = 1;
constexpr std::size_t kTrack1 = 2;
constexpr std::size_t kTrack2 = 3;
constexpr std::size_t kTrack3 = 4;
constexpr std::size_t kSwipeEnter = 5;
constexpr std::size_t kAffixBlock = 6;
constexpr std::size_t kDataLength = 150;
}  // namespace config

}  // namespace tarvik
