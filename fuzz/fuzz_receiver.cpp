// Feeds tarvikctl's receiver what a reader might send, over either link, with the
// tool's own calls in between, and checks every event it hands on.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/receiver.h"
#include "protocol/frame_parser.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

void CheckEvents(const std::vector<tarvik::cli::ReceiveEvent>& events) {
    for (const auto& ev : events) {
        if (ev.kind == tarvik::cli::ReceiveEvent::Kind::CardText) {
            // Text is handed on in bounded blocks, never empty.
            Check(!ev.text.empty());
            Check(ev.text.size() <= tarvik::cli::Receiver::kMaxTextBlock);
        } else {
            Check(ev.frame.data.size() <= tarvik::kMaxResponseData);
            // Past its length a frame reads as zeros.
            Check(ev.frame.DataByte(ev.frame.data.size()) == 0);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarvik::cli::Receiver rx;
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t op = data[at++];
        std::vector<tarvik::cli::ReceiveEvent> events;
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
                rx.FeedReport(report.data(), events);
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
    }
    return 0;
}
