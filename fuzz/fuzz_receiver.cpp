// Feeds the receiver tarvikctl uses what a reader might send, over either link, with the
// tool's own calls in between, and checks every event it hands on, and that the text
// handed out and the frames taken give back exactly what was fed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "protocol/frame_parser.h"
#include "protocol/receiver.h"
#include "protocol/stream_splitter.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

void CheckEvents(const std::vector<tarvik::ReceiveEvent>& events) {
    for (const auto& ev : events) {
        if (ev.kind == tarvik::ReceiveEvent::Kind::CardText) {
            // Text is handed on in bounded blocks, never empty.
            Check(!ev.text.empty());
            Check(ev.text.size() <= tarvik::Receiver::kMaxTextBlock);
        } else {
            Check(ev.frame.data.size() <= tarvik::kMaxResponseData);
            // Past its length a frame reads as zeros.
            Check(ev.frame.DataByte(ev.frame.data.size()) == 0);
        }
    }
}

// Every byte fed, and every part the splitter made of them, in order.
struct Ledger : tarvik::StreamSplitter::Tap {
    void Fed(const std::uint8_t* bytes, std::size_t size) override {
        fed.insert(fed.end(), bytes, bytes + size);
    }
    void Split(Part part, const std::uint8_t* bytes, std::size_t size) override {
        Check(size > 0);
        if (part == Part::Frame) {
            // A whole frame: header, end marker, and room for its fixed fields.
            Check(size >= 9 && bytes[0] == 0xAA && bytes[1] == 0xBB && bytes[size - 1] == 0xAB);
        }
        if (part == Part::Text) {
            text.append(reinterpret_cast<const char*>(bytes), size);
        }
        out.insert(out.end(), bytes, bytes + size);
    }
    std::vector<std::uint8_t> fed;
    std::vector<std::uint8_t> out;
    std::string text;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarvik::Receiver rx;
    Ledger ledger;
    rx.SetTap(&ledger);
    std::string handedOut;  // the text of every card event
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t op = data[at++];
        std::vector<tarvik::ReceiveEvent> events;
        switch (op % 4) {
            case 0: {  // serial bytes
                const std::size_t n = std::min<std::size_t>(op / 4, size - at);
                // An exact-size copy, so a read past what was given is caught.
                std::vector<std::uint8_t> bytes(data + at, data + at + n);
                rx.FeedSerial(bytes.data(), bytes.size(), events);
                at += n;
                break;
            }
            case 1: {  // one report, zero padded
                std::vector<std::uint8_t> report(64, 0);
                const std::size_t n = std::min<std::size_t>(64, size - at);
                std::memcpy(report.data(), data + at, n);
                rx.FeedReport(report.data(), report.size(), events);
                at += n;
                break;
            }
            case 2:
                rx.ExpectFrame();
                break;
            case 3:
                rx.FlushText(events);
                Check(!rx.HasPendingText());
                break;
        }
        CheckEvents(events);
        for (const auto& ev : events) {
            handedOut += ev.text;
        }
        // Only a candidate still undecided is held back.
        Check(ledger.out.size() <= ledger.fed.size());
        Check(std::equal(ledger.out.begin(), ledger.out.end(), ledger.fed.begin()));
        Check(ledger.fed.size() - ledger.out.size() <= tarvik::StreamSplitter::kMaxCandidate);
    }
    std::vector<tarvik::ReceiveEvent> events;
    rx.FlushText(events);
    CheckEvents(events);
    for (const auto& ev : events) {
        handedOut += ev.text;
    }
    // Nothing lost, nothing made up.
    Check(ledger.out == ledger.fed);
    Check(handedOut == ledger.text);
    return 0;
}
