/*
 * Recovers frames from the reader's byte stream one byte at a time. FeedByte routes each byte by
 * state to FeedHeader, FeedBody or FeedTrailer, and body bytes are unescaped first. Accepted bytes
 * collect in m_buffer, with m_count as their number. When the checksum matches, FillRecord copies
 * the frame into m_record, and the end marker then sets its complete flag, which TakeComplete
 * clears. A malformed byte sends the parser back to idle through FullReset.
 */
#include "frame_parser.h"

#include <cstring>

#include "frames.h"

namespace tarvik {

// Unlike Abandon, this also clears the buffer and the complete flag, so a frame filled at its
// checksum but lacking its end marker is never reported.
void FrameParser::FullReset() {
    m_state = PARSE_IDLE;
    m_escape = false;
    m_length = 0;
    m_count = 0;
    std::memset(m_buffer, 0, sizeof m_buffer);
    m_record.complete = 0;
}

void FrameParser::Abandon() {
    m_state = PARSE_IDLE;
    m_escape = false;
    m_length = 0;
    m_count = 0;
}

bool FrameParser::Unescape(std::uint8_t byte, std::uint8_t& value) {
    // A 0xAA inside the body is never a header: it only starts an escape, and the next byte must
    // be 0x00.
    if (byte == kEscapeByte) {
        m_escape = true;
        return false;
    }
    if (m_escape) {
        m_escape = false;
        if (byte != 0x00) {
            FullReset();
            return false;
        }
        value = kEscapeByte;
        return true;
    }
    value = byte;
    return true;
}

void FrameParser::FillRecord(std::uint8_t checksum) {
    m_record.header = 0xAABB;
    m_record.length = m_length;
    m_record.address = m_buffer[kFrameAddress];
    m_record.command =
        static_cast<std::uint16_t>(m_buffer[kFrameCommandHigh] << 8 | m_buffer[kFrameCommand]);
    m_record.checksum = checksum;
    // L is at most 297 here, because the collect limit keeps m_count below 300, so at most 292
    // data bytes are copied and they fit data.
    m_record.dataLength = static_cast<std::uint16_t>(m_length - kLengthOverhead);
    std::memcpy(m_record.data, m_buffer + kFrameData, m_record.dataLength);
}

// A frame has three parts on the wire: the two header bytes, taken as they come; the
// length, address, command and data, in which 0xAA is escaped; and the checksum and end
// marker, taken as they come again.
void FrameParser::FeedByte(std::uint8_t byte) {
    switch (m_state) {
        case PARSE_IDLE:
        case PARSE_SYNC:
            FeedHeader(byte);
            return;
        case PARSE_LEN_HI:
        case PARSE_LEN_LO:
        case PARSE_ADDRESS:
        case PARSE_CMD_HI:
        case PARSE_CMD_LO:
        case PARSE_DATA: {
            std::uint8_t v = 0;
            if (Unescape(byte, v)) {
                FeedBody(v);
            }
            return;
        }
        case PARSE_CHECKSUM:
        case PARSE_END:
            FeedTrailer(byte);
            return;
    }
}

void FrameParser::FeedHeader(std::uint8_t byte) {
    if (m_state == PARSE_IDLE) {
        m_escape = false;
        m_length = 0;
        if (byte == kHeader1) {
            m_buffer[0] = kHeader1;
            m_count = 1;
            m_state = PARSE_SYNC;
        }
    } else if (byte == kHeader2) {
        Append(byte);
        m_state = PARSE_LEN_HI;
    } else if (byte == kHeader1) {
        m_buffer[0] = kHeader1;
        m_count = 1;
    } else {
        FullReset();
    }
}

void FrameParser::FeedBody(std::uint8_t v) {
    Append(v);
    switch (m_state) {
        case PARSE_LEN_HI:
            m_length = v;
            m_state = PARSE_LEN_LO;
            break;
        case PARSE_LEN_LO:
            // The length is big-endian: 00 08 gives L = 8.
            m_length = static_cast<std::uint16_t>(m_length * 256 + v);
            m_state = PARSE_ADDRESS;
            break;
        case PARSE_ADDRESS:
            m_state = PARSE_CMD_HI;
            break;
        case PARSE_CMD_HI:
            m_state = PARSE_CMD_LO;
            break;
        case PARSE_CMD_LO:
            // L = 5 means no data bytes, so the checksum follows the command directly.
            m_state = m_length == kLengthOverhead ? PARSE_CHECKSUM : PARSE_DATA;
            break;
        case PARSE_DATA:
            if (m_count >= kCollectLimit) {
                Abandon();
            } else if (m_count >= m_length + 2u) {
                m_state = PARSE_CHECKSUM;
            }
            break;
        default:
            break;
    }
}

void FrameParser::FeedTrailer(std::uint8_t byte) {
    if (m_state == PARSE_CHECKSUM) {
        // m_length >= 5 and m_count == m_length + 2 here, so the XOR stays in the buffer.
        if (m_length < kLengthOverhead || byte != FrameChecksum(m_buffer, m_length)) {
            FullReset();
            return;
        }
        // The record is filled before the end marker arrives but counts as complete only once that
        // marker comes.
        FillRecord(byte);
        Append(byte);
        m_state = PARSE_END;
    } else if (byte == kEndMarker) {
        Append(byte);
        m_record.complete = 1;
        m_state = PARSE_IDLE;
    } else {
        FullReset();
    }
}

}  // namespace tarvik
