// Feeds arbitrary bytes to the frame parser and arbitrary fields to the affix
// decoder, checking the parser's invariants after every byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "protocol/affix.h"
#include "protocol/frame_parser.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

void FuzzParser(const std::uint8_t* data, std::size_t size) {
    tarvik::FrameParser parser;
    for (std::size_t i = 0; i < size; ++i) {
        parser.Record().complete = 0;
        parser.FeedByte(data[i]);
        Check(parser.Count() <= tarvik::FrameParser::kBufferSize);
        if (parser.State() != tarvik::PARSE_IDLE) {
            Check(parser.Count() <= tarvik::FrameParser::kCollectLimit);
        }
        const tarvik::ResponseRecord& r = parser.Record();
        if (r.complete == 1) {
            // Only a frame whose checksum and end marker were right completes.
            Check(data[i] == 0xAB);
            Check(r.dataLength + 5u == r.length);
            Check(r.dataLength <= tarvik::kMaxResponseData);
            std::uint8_t x = static_cast<std::uint8_t>(r.address ^ (r.command >> 8) ^ r.command);
            for (std::size_t k = 0; k < r.dataLength; ++k) {
                x ^= r.data[k];
            }
            Check(x == r.checksum);
        }
    }
}

void FuzzAffix(const std::uint8_t* data, std::size_t size) {
    // Exact-size copies so a read past the field is caught.
    for (std::size_t off = 0; off + tarvik::kAffixFieldSize <= size;
         off += tarvik::kAffixFieldSize) {
        auto field = std::make_unique<std::uint8_t[]>(tarvik::kAffixFieldSize);
        std::memcpy(field.get(), data + off, tarvik::kAffixFieldSize);
        for (bool suffix : {false, true}) {
            const tarvik::DecodedAffix d = tarvik::DecodeAffixField(field.get(), suffix);
            Check(d.text.size() <= tarvik::kAffixContentSize);
        }
    }
    // Encoding any text writes its own field only, and never more than 24 bytes.
    tarvik::AffixBlock block{};
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const int k = size > 0 ? 1 + data[0] % 6 : 1;
    tarvik::EncodeAffixField(block, k, text, size > 1 && (data[1] & 1));
    for (std::size_t i = 0; i < block.size(); ++i) {
        if (i / tarvik::kAffixFieldSize != static_cast<std::size_t>(k - 1)) {
            Check(block[i] == 0);
        }
    }
    Check(block[static_cast<std::size_t>(k - 1) * tarvik::kAffixFieldSize + 23] == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzParser(data, size);
    FuzzAffix(data, size);
    return 0;
}
