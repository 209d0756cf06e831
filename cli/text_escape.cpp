#include "cli/text_escape.h"

#include <cstdint>
#include <cstdio>

#include "text/unicode_class.h"

namespace tarvik::cli {

namespace {

void AppendHex(std::string& out, unsigned char byte) {
    char buf[5];
    std::snprintf(buf, sizeof buf, "\\x%02X", byte);
    out += buf;
}

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not one.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
    const unicode::Char c = unicode::DecodeUtf8(s, i);
    return c.codePoint < 0 ? 0 : c.length;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

}  // namespace

std::string ToJsonSafe(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t n = Utf8SequenceLength(bytes, i);
        if (n == 0) {
            AppendHex(out, static_cast<unsigned char>(bytes[i]));
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string FromJsonSafe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            const int hi = HexValue(text[i + 2]);
            const int lo = HexValue(text[i + 3]);
            if (hi >= 8 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string ToPrintable(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const std::size_t n = Utf8SequenceLength(bytes, i);
        const bool c1 = n == 2 && b == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) <= 0x9F;
        if (n == 0 || b < 0x20 || b == 0x7F || c1) {
            for (std::size_t k = 0; k < (c1 ? 2 : 1); ++k) {
                AppendHex(out, static_cast<unsigned char>(bytes[i + k]));
            }
            i += c1 ? 2 : 1;
        } else if (const long c = unicode::DecodeUtf8(bytes, i).codePoint;
                   unicode::IsInvisible(static_cast<char32_t>(c))) {
            char buf[24];
            std::snprintf(buf, sizeof buf, "\\u{%04lX}", static_cast<unsigned long>(c));
            out += buf;
            i += n;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string SafeJson(std::string dumped) {
    std::string out;
    out.reserve(dumped.size());
    for (std::size_t i = 0; i < dumped.size(); ++i) {
        const auto b = static_cast<unsigned char>(dumped[i]);
        const auto next = i + 1 < dumped.size() ? static_cast<unsigned char>(dumped[i + 1]) : 0;
        const unicode::Char step =
            b >= 0xC2 ? unicode::DecodeUtf8(dumped, i) : unicode::Char{1, -1};
        if (b == 0x7F) {
            out += "\\u007f";
        } else if (b == 0xC2 && next >= 0x80 && next <= 0x9F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", next);
            out += buf;
            ++i;
        } else if (step.codePoint > 0 &&
                   unicode::IsInvisible(static_cast<char32_t>(step.codePoint))) {
            // What a terminal would draw as nothing or let reorder the line: as \u
            // escapes (a pair for one beyond U+FFFF), which read back the same.
            char buf[24];
            if (step.codePoint > 0xFFFF) {
                const auto v = static_cast<unsigned>(step.codePoint - 0x10000);
                std::snprintf(buf, sizeof buf, "\\u%04x\\u%04x", 0xD800u + (v >> 10),
                              0xDC00u + (v & 0x3FFu));
            } else {
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(step.codePoint));
            }
            out += buf;
            i += step.length - 1;
        } else {
            out += dumped[i];
        }
    }
    return out;
}

}  // namespace tarvik::cli
