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

// A report is taken piece by piece. Card text runs up to its first zero byte and
// ends at a 0xAA, where a frame begins, as on the serial line; after a frame that
// completes inside the report the bytes are card text again. So a reader that
// streams its output, card text and frames sharing reports, loses nothing.
void Receiver::FeedReport(const std::uint8_t* report, std::vector<ReceiveEvent>& out) {
    const std::uint8_t* const last = report + kHidPayloadSize;
    const std::uint8_t* p = report;
    while (p < last) {
        if (*p == kHeader1) {
            m_textMode = false;
        }
        if (m_textMode) {
            const std::uint8_t* frame = std::find(p, last, kHeader1);
            const std::uint8_t* end = std::find(p, frame, std::uint8_t{0});
            m_text.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
            if (m_text.size() >= kMaxTextBlock) {
                FlushText(out);
            }
            p = frame;
            continue;
        }
        FlushText(out);
        while (p < last && !m_textMode) {
            FeedParser(*p++, out);
        }
    }
}

}  // namespace tarvik::cli
