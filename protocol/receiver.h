#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame_parser.h"

namespace tarvik {

// One complete frame from the reader. Data bytes past its length read as 0.
struct Response {
    std::uint16_t command = 0;
    std::vector<std::uint8_t> data;

    std::uint8_t DataByte(std::size_t i) const { return i < data.size() ? data[i] : 0; }
};

struct ReceiveEvent {
    enum class Kind { Frame, CardText };
    Kind kind = Kind::Frame;
    Response frame;    // Kind::Frame
    std::string text;  // Kind::CardText: one swiped card's text
};

// Card text as the reader means it: the bytes up to the first zero byte.
std::string CardText(const std::uint8_t* bytes, std::size_t size);
// The text of a CMD_CARD_DATA frame.
inline std::string CardText(const Response& frame) {
    return CardText(frame.data.data(), frame.data.size());
}

// Splits what the reader sends into frames and card text. After each answer the
// reader's own output (a swiped card) is plain text until the next frame begins with
// 0xAA; serial text is collected byte by byte, USB text a whole report at a time.
class Receiver {
  public:
    // Card text past this size is handed on early as a block of its own.
    static constexpr std::size_t kMaxTextBlock = 4096;

    void FeedSerial(const std::uint8_t* bytes, std::size_t size, std::vector<ReceiveEvent>& out);
    // One input report's payload.
    void FeedReport(const std::uint8_t* report, std::size_t size, std::vector<ReceiveEvent>& out);
    // Ends the card text block in progress (the reader has gone quiet).
    void FlushText(std::vector<ReceiveEvent>& out);
    // Before a command: its answer must reach the parser, not the card text.
    void ExpectFrame() { m_textMode = false; }
    bool HasPendingText() const { return !m_text.empty(); }

  private:
    void FeedParser(std::uint8_t byte, std::vector<ReceiveEvent>& out);
    void AddText(const std::uint8_t* bytes, std::size_t size, std::vector<ReceiveEvent>& out);

    FrameParser m_parser;
    bool m_textMode = false;
    std::string m_text;
};

}  // namespace tarvik
