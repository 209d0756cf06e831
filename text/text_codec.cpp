#include "text/text_codec.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "text/charset.h"
#include "text/unicode_class.h"

namespace tarvik {

namespace {

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return c - 'a' + 10;
}

void AppendEscaped(std::string& out, std::string_view bytes) {
    for (const char c : bytes) {
        char buf[5];
        std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(c));
        out += buf;
    }
}

// C0, DEL and C1: what a terminal may act on instead of showing.
bool IsControl(long codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

// Whether the text holds \xHH at `at`. The four are ASCII, so in an encoding that
// keeps ASCII each of them is a character of its own.
bool IsEscapeAt(std::string_view text, std::size_t at) {
    return at + 4 <= text.size() && text[at] == '\\' && text[at + 1] == 'x' &&
           IsHexDigit(text[at + 2]) && IsHexDigit(text[at + 3]);
}

// The forms that show an invisible character (see unicode::IsInvisible) as \u{H...}:
// the one-line values and card text. The prefix/suffix edits show such characters as
// they are, where the operator types them.
bool EscapesInvisible(ControlForm form) {
    return form == ControlForm::Escaped || form == ControlForm::Terminal;
}

// The length of \u{H...} (1 to 6 hex digits, a code point) at `at`, or 0.
std::size_t CodePointEscapeAt(std::string_view text, std::size_t at, long& codePoint) {
    if (at + 4 > text.size() || text[at] != '\\' || text[at + 1] != 'u' || text[at + 2] != '{') {
        return 0;
    }
    long value = 0;
    std::size_t i = at + 3;
    for (; i < text.size() && i < at + 9 && IsHexDigit(text[i]); ++i) {
        value = value * 16 + HexValue(text[i]);
    }
    if (i == at + 3 || i >= text.size() || text[i] != '}' || value > 0x10FFFF) {
        return 0;
    }
    codePoint = value;
    return i + 1 - at;
}

std::string CodePointEscape(long codePoint) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "\\u{%04lX}", static_cast<unsigned long>(codePoint));
    return buf;
}

// Letters, digits and . _ : ( ) -, as encoding names are written. A slash only where a
// name ends in one ("ISO-10646/UTF8/"): what follows the last slash, even after blanks
// the system skips, would be taken as a suffix.
bool IsPlainEncodingName(const std::string& name) {
    for (const char c : name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') ||
                           (c != '\0' && std::strchr("._:()-/", c) != nullptr);
        if (!plain) {
            return false;
        }
    }
    return name.find("//") == std::string::npos &&
           (name.find('/') == std::string::npos || name.back() == '/');
}

// Pieces as they are made: each run of shown text or of escapes one piece.
class PieceRuns {
  public:
    void Add(std::string_view text, bool escaped) {
        Start(escaped);
        if (escaped) {
            AppendEscaped(m_pieces.back().text, text);
        } else {
            m_pieces.back().text.append(text);
        }
    }
    void AddCodePoint(long codePoint) {
        Start(true);
        m_pieces.back().text += CodePointEscape(codePoint);
    }
    std::vector<TextCodec::Piece> Take() { return std::move(m_pieces); }

  private:
    void Start(bool escaped) {
        if (m_pieces.empty() || m_pieces.back().escaped != escaped) {
            m_pieces.push_back({std::string(), escaped});
        }
    }
    std::vector<TextCodec::Piece> m_pieces;
};

// Whether a control character shows as itself in the form.
bool ControlShown(ControlForm form, long codePoint) {
    switch (form) {
        case ControlForm::Kept:
            return true;
        case ControlForm::Terminal:
            return codePoint == '\r' || codePoint == '\n' || codePoint == '\t';
        case ControlForm::LineBreaks:
        case ControlForm::Escaped:
            break;
    }
    return false;
}

}  // namespace

std::string TextCodec::LocaleEncoding() {
    const std::string codeset = Charset::LocaleName();
    if (codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" ||
        codeset == "US-ASCII") {
        return "UTF-8";
    }
    return codeset;
}

std::unique_ptr<TextCodec> TextCodec::Open(const std::string& readerEncoding,
                                           const std::string& displayEncoding, std::string& error) {
    std::unique_ptr<TextCodec> codec(new TextCodec());
    codec->m_reader = readerEncoding.empty() ? LocaleEncoding() : readerEncoding;
    codec->m_display = displayEncoding.empty() ? LocaleEncoding() : displayEncoding;

    const struct {
        const std::string& name;
        std::unique_ptr<Charset>& set;
        bool inReader;
    } sides[] = {
        {codec->m_reader, codec->m_readerSet, true},
        {codec->m_display, codec->m_displaySet, false},
    };
    codec->m_utf8Set = Charset::Open("UTF-8");
    if (!codec->m_utf8Set) {
        error = "the system cannot convert to UTF-8";
        return nullptr;
    }
    for (const auto& side : sides) {
        // A suffix such as //TRANSLIT or //IGNORE would let the system change or drop
        // what it cannot carry: a text must go to the reader as given or not at all.
        if (!IsPlainEncodingName(side.name)) {
            error = "'" + side.name + "' is not the name of an encoding (no //TRANSLIT, " +
                    "//IGNORE or other suffix)";
            return nullptr;
        }
        side.set = Charset::Open(side.name);
        if (!side.set) {
            error = "unknown encoding '" + side.name + "'";
            return nullptr;
        }
        // Markers, line breaks and escapes are ASCII: an encoding that does not keep
        // every ASCII byte as the same character would garble them.
        for (int c = 0; c < 0x80; ++c) {
            const std::string one(1, static_cast<char>(c));
            std::string back;
            const CharStep s = codec->Next(one, 0, side.inReader);
            if (s.length != 1 || s.codePoint != c || !codec->Encode(c, side.inReader, back) ||
                back != one) {
                error = "encoding '" + side.name +
                        "' cannot be used: it does not keep ASCII characters as they are";
                return nullptr;
            }
        }
    }
    return codec;
}

TextCodec::~TextCodec() = default;

CharStep TextCodec::Next(std::string_view text, std::size_t at, bool inReader) const {
    return (inReader ? m_readerSet : m_displaySet)->Next(text, at);
}

bool TextCodec::Encode(long codePoint, bool inReader, std::string& out) const {
    return (inReader ? m_readerSet : m_displaySet)->Encode(codePoint, out);
}

std::vector<TextCodec::Piece> TextCodec::ToPieces(std::string_view bytes, ControlForm form) const {
    return Pieces(bytes, form, *m_displaySet);
}

std::vector<TextCodec::Piece> TextCodec::Pieces(std::string_view bytes, ControlForm form,
                                                const Charset& display) const {
    PieceRuns pieces;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const CharStep s = Next(bytes, i, true);
        const std::string_view raw = bytes.substr(i, s.length);
        i += s.length;
        if (form == ControlForm::LineBreaks && s.codePoint == '\r' && i < bytes.size() &&
            bytes[i] == '\n') {
            pieces.Add("\n", false);
            ++i;
            continue;
        }
        // A character shows as itself only if it comes back as the same bytes (some
        // code pages map two byte sequences to one character) and the display has it.
        std::string back;
        std::string shown;
        if (s.codePoint < 0 || (IsControl(s.codePoint) && !ControlShown(form, s.codePoint)) ||
            !Encode(s.codePoint, true, back) || back != raw) {
            pieces.Add(raw, true);
        } else if (EscapesInvisible(form) &&
                   unicode::IsInvisible(static_cast<char32_t>(s.codePoint))) {
            pieces.AddCodePoint(s.codePoint);
        } else if (!display.Encode(s.codePoint, shown)) {
            pieces.Add(raw, true);
        } else {
            pieces.Add(shown, false);
        }
    }
    return pieces.Take();
}

std::string TextCodec::ToDisplay(std::string_view bytes, ControlForm form) const {
    return Joined(bytes, form, *m_displaySet);
}

std::string TextCodec::ToUtf8(std::string_view bytes, ControlForm form) const {
    return Joined(bytes, form, *m_utf8Set);
}

unicode::Char TextCodec::ReaderChar(std::string_view text, std::size_t at) const {
    const CharStep s = Next(text, at, true);
    return {s.length, s.codePoint};
}

std::string TextCodec::Joined(std::string_view bytes, ControlForm form,
                              const Charset& display) const {
    std::string out;
    std::vector<std::size_t> backslashes;  // where literal backslashes went in `out`
    for (const Piece& piece : Pieces(bytes, form, display)) {
        if (!piece.escaped) {
            for (std::size_t i = 0; i < piece.text.size();
                 i += display.Next(piece.text, i).length) {
                if (piece.text[i] == '\\') {
                    backslashes.push_back(out.size() + i);
                }
            }
        }
        out += piece.text;
    }
    // A literal backslash that would read as the start of an escape is one itself.
    for (auto it = backslashes.rbegin(); it != backslashes.rend(); ++it) {
        long codePoint = 0;
        if (IsEscapeAt(out, *it) ||
            (EscapesInvisible(form) && CodePointEscapeAt(out, *it, codePoint) > 0)) {
            out.replace(*it, 1, "\\x5C");
        }
    }
    return out;
}

bool TextCodec::FromDisplay(std::string_view text, ControlForm form, std::string& bytes,
                            std::string& problem, bool escapes) const {
    bytes.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        if (escapes && IsEscapeAt(text, i)) {
            bytes += static_cast<char>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
            i += 4;
            continue;
        }
        long codePoint = 0;
        if (const std::size_t n =
                escapes && EscapesInvisible(form) ? CodePointEscapeAt(text, i, codePoint) : 0;
            n > 0) {
            std::string encoded;
            if (!Encode(codePoint, true, encoded)) {
                problem =
                    std::string(text.substr(i, n)) + " has no form in the encoding " + m_reader;
                return false;
            }
            bytes += encoded;
            i += n;
            continue;
        }
        const CharStep s = Next(text, i, false);
        if (s.codePoint < 0) {
            bytes += text[i];  // not a character of the display: taken as the byte it is
            i += 1;
            continue;
        }
        if (form == ControlForm::LineBreaks && s.codePoint == '\n') {
            bytes += "\r\n";
            i += s.length;
            continue;
        }
        std::string encoded;
        if (!Encode(s.codePoint, true, encoded)) {
            char code[24];
            std::snprintf(code, sizeof code, "U+%04lX", static_cast<unsigned long>(s.codePoint));
            problem = "'" + std::string(text.substr(i, s.length)) + "' (" + code +
                      ") has no form in the encoding " + m_reader;
            return false;
        }
        bytes += encoded;
        i += s.length;
    }
    return true;
}

std::vector<bool> TextCodec::CharacterStarts(std::string_view bytes) const {
    std::vector<bool> starts(bytes.size(), false);
    std::size_t i = 0;
    while (i < bytes.size()) {
        starts[i] = true;
        i += Next(bytes, i, true).length;
    }
    return starts;
}

}  // namespace tarvik
