#include "receiver.h"

#include <algorithm>

#include "answers.h"
#include "frames.h"

namespace tarvik {

std::string CardText(const std::uint8_t* bytes, std::size_t size) {
    return std::string(bytes, std::find(bytes, bytes + size, std::uint8_t{0}));
}

void Receiver::FeedParser(std::uint8_t byte, std::vector<ReceiveEvent>& out) {
    m_parser.FeedByte(byte);
    ResponseRecord& record = m_parser.Record();
    if (!record.TakeComplete()) {
        return;
    }
    ReceiveEvent ev;
    ev.kind = ReceiveEvent::Kind::Frame;
    ev.frame.command = record.command;
    // Only the frame's own bytes: what a longer, rejected frame left behind is no part of it.
    ev.frame.data.assign(record.data, record.data + record.DataSize());
    if (ResumesCardText(record.command)) {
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

void Receiver::AddText(const std::uint8_t* bytes, std::size_t size,
                       std::vector<ReceiveEvent>& out) {
    m_text.append(reinterpret_cast<const char*>(bytes), size);
    if (m_text.size() >= kMaxTextBlock) {
        FlushText(out);
    }
}

void Receiver::FeedSerial(const std::uint8_t* bytes, std::size_t size,
                          std::vector<ReceiveEvent>& out) {
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = bytes[i];
        if (b == kHeader1) {
            m_textMode = false;
        }
        if (m_textMode) {
            AddText(&b, 1, out);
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
void Receiver::FeedReport(const std::uint8_t* report, std::size_t size,
                          std::vector<ReceiveEvent>& out) {
    const std::uint8_t* const last = report + size;
    const std::uint8_t* p = report;
    while (p < last) {
        if (*p == kHeader1) {
            m_textMode = false;
        }
        if (m_textMode) {
            const std::uint8_t* frame = std::find(p, last, kHeader1);
            const std::string text = CardText(p, static_cast<std::size_t>(frame - p));
            AddText(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), out);
            p = frame;
            continue;
        }
        FlushText(out);
        while (p < last && !m_textMode) {
            FeedParser(*p++, out);
        }
    }
}

}  // namespace tarvik
