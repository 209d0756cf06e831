// Feeds the simulated reader arbitrary host bytes, as a stream and as output
// reports, and checks what it keeps and what it answers.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "protocol/frame_parser.h"
#include "sim/reader_model.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarvik::sim::ReaderModel model;
    std::vector<std::uint8_t> sent;
    model.SetSink([&](const std::uint8_t* b, std::size_t n) { sent.insert(sent.end(), b, b + n); });
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t op = data[at++];
        const std::size_t n = std::min<std::size_t>(op % 2 == 0 ? op / 2 : 64, size - at);
        // Exact-size copies, so a read past what was given is caught.
        std::vector<std::uint8_t> bytes(data + at, data + at + n);
        if (op % 2 == 0) {
            model.Receive(bytes.data(), bytes.size());
        } else {
            model.ReceiveReport(bytes.data(), bytes.size());
        }
        at += n;
    }
    // Whatever came, the settings stay within what the reader accepts.
    const tarvik::sim::ReaderConfig& c = model.Config();
    Check(c.cardFormat <= 2 && c.buzzer <= 1 && c.swipeEnter <= 1);
    for (std::uint8_t t : c.tracks) {
        Check(t <= 1);
    }
    Check(model.ReceivedBytes().size() <= tarvik::sim::ReaderModel::kRecordedBytes);
    Check(model.Commands().size() <= tarvik::sim::ReaderModel::kRecordedCommands);
    // Every answer is a whole, well-formed frame for the host's parser, nothing else.
    tarvik::FrameParser parser;
    std::size_t frames = 0;
    for (std::uint8_t b : sent) {
        parser.FeedByte(b);
        if (parser.Record().complete) {
            parser.Record().complete = 0;
            ++frames;
        }
    }
    Check(parser.State() == tarvik::PARSE_IDLE);
    Check(frames > 0 || sent.empty());
    return 0;
}
