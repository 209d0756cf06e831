#include "cli/receiver.h"

#include <algorithm>
#include <cstring>

#include "link/hid_link.h"
#include "protocol/frames.h"

namespace tarvik::cli {

namespace {

// Codes after which the reader's own output is card text again; 7, 8 and codes above
// 10 are not answers and change nothing.
bool EndsInTextMode(std::uint16_t command) {
    return command <= 6 || command == 9 || command == 10;
}

}  // namespace

void Receiver::FeedParser(std::uint8_t byte, std::vector<ReceiveEvent>& out) {
    m_parser.FeedByte(byte);
    ResponseRecord& record = m_parser.Record();
    if (record.complete != 1) {
        return;
    }
    record.complete = 0;
    ReceiveEvent ev;
    ev.kind = ReceiveEvent::Kind::Frame;
    ev.frame.command = record.command;
    const std::size_t n = std::min<std::size_t>(record.dataLength, kMaxResponseData);
    ev.frame.data.assign(record.data, record.data + n);
    // Nothing of this frame may show through in a later, shorter one.
    std::memset(record.data, 0, sizeof record.data);
    if (EndsInTextMode(record.command)) {
        m_textMode = true;
    }
    out.push_back(std::move(ev));
}

void Receiver::FlushText(std::vector<ReceiveEvent>& out) {
    if (m_text.empty()) {
        return;
    }
    ReceiveEvent ev;
    ev.kind = ReceiveEvent::Kind::CardText;
    ev.text.swap(m_text);
    out.push_back(std::move(ev));
}

void Receiver::FeedSerial(const std::uint8_t* bytes, std::size_t size,
                          std::vector<ReceiveEvent>& out) {
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = bytes[i];
        if (b == kHeader1) {
            m_textMode = false;
        }
        if (m_textMode) {
            m_text.push_back(static_cast<char>(b));
            if (m_text.size() >= kMaxTextBlock) {
                FlushText(out);
            }
            continue;
        }
        FlushText(out);
        FeedParser(b, out);
    }
}

void Receiver::FeedReport(const std::uint8_t* report, std::vector<ReceiveEvent>& out) {
    if (report[0] == kHeader1) {
        m_textMode = false;
    }
    if (m_textMode) {
        // A text report carries its text up to the first zero byte.
        const void* zero = std::memchr(report, 0, kHidPayloadSize);
        const std::size_t n =
            zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - report)
                 : kHidPayloadSize;
        m_text.append(reinterpret_cast<const char*>(report), n);
        if (m_text.size() >= kMaxTextBlock) {
            FlushText(out);
        }
        return;
    }
    FlushText(out);
    // The mode is looked at once per report: a frame that completes inside it leaves
    // the rest of the report to the parser.
    for (std::size_t i = 0; i < kHidPayloadSize; ++i) {
        FeedParser(report[i], out);
    }
}

}  // namespace tarvik::cli
