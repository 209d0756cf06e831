#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace tarvik {

enum ParseState : std::uint8_t {
    PARSE_IDLE,
    PARSE_SYNC,
    PARSE_LEN_HI,
    PARSE_LEN_LO,
    PARSE_ADDRESS,
    PARSE_CMD_HI,
    PARSE_CMD_LO,
    PARSE_DATA,
    PARSE_CHECKSUM,
    PARSE_END,
};

constexpr std::size_t kMaxResponseData = 292;

// The last frame that passed its checksum.
struct ResponseRecord {
    std::uint32_t header = 0;
    std::uint16_t length = 0;
    std::uint8_t address = 0;
    std::uint16_t command = 0;
    std::uint8_t data[kMaxResponseData] = {};
    std::uint16_t dataLength = 0;
    std::uint8_t checksum = 0;
    std::uint32_t complete = 0;

    // True once for each frame that has come in whole: the flag is cleared on the way.
    bool TakeComplete() {
        if (complete != 1) {
            return false;
        }
        complete = 0;
        return true;
    }
    // How many data bytes belong to the frame itself.
    std::size_t DataSize() const { return std::min<std::size_t>(dataLength, kMaxResponseData); }
    // A rejected frame may leave its data behind in the record; only the bytes of the
    // frame itself count, everything beyond reads as 0.
    std::uint8_t DataByte(std::size_t i) const { return i < DataSize() ? data[i] : 0; }
};

// Byte-wise state machine that finds frames in the reader's byte stream, removes
// the 0xAA escapes and accepts a frame only with a right checksum and end marker.
class FrameParser {
  public:
    // A frame is abandoned when this many bytes have been collected in PARSE_DATA.
    static constexpr std::size_t kCollectLimit = 300;
    // One more than the limit, so the end marker of an L = 297 frame has room.
    static constexpr std::size_t kBufferSize = kCollectLimit + 1;

    void FeedByte(std::uint8_t byte);
    // Gives up the frame being collected, as at the collect limit: back to idle, the
    // buffer and the record left as they are.
    void Abandon();

    ResponseRecord& Record() { return m_record; }
    const ResponseRecord& Record() const { return m_record; }
    ParseState State() const { return m_state; }
    std::uint16_t Count() const { return m_count; }

  private:
    void FullReset();
    void Append(std::uint8_t value) { m_buffer[m_count++] = value; }
    // Returns false when the byte produced no value (escape byte, or escape error).
    bool Unescape(std::uint8_t byte, std::uint8_t& value);
    void FillRecord(std::uint8_t checksum);
    // The three parts of a frame (see FeedByte).
    void FeedHeader(std::uint8_t byte);
    void FeedBody(std::uint8_t value);
    void FeedTrailer(std::uint8_t byte);

    ParseState m_state = PARSE_IDLE;
    bool m_escape = false;
    std::uint16_t m_length = 0;
    std::uint8_t m_buffer[kBufferSize] = {};
    std::uint16_t m_count = 0;
    ResponseRecord m_record;
};

}  // namespace tarvik
