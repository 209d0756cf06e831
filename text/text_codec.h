#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/unicode_class.h"

namespace tarvik {

class Charset;
struct CharStep;

// How control characters (C0, DEL and C1) of the reader's text appear on display.
enum class ControlForm {
    Escaped,     // every one as \xHH: one-line values
    Terminal,    // CR, LF and TAB as they are, the rest as \xHH: card text on a terminal
    LineBreaks,  // a CR LF pair as '\n', every other one as \xHH: the prefix/suffix edits
    Kept,        // all as they are: JSON, whose writer escapes them itself
};

// Converts the reader's texts (bytes in its encoding) to display text (in the display
// encoding) and back, losing nothing: a byte that is no character of the reader's
// encoding, or a character the display cannot show, appears as the four characters
// \xHH, and a backslash that would read as the start of such an escape appears as
// \x5C. In the Escaped and Terminal forms a character a terminal draws as nothing or
// that reorders text (format characters such as U+200B or U+202E, line and paragraph
// separators) appears as \u{200B}, and a backslash that would read as such an escape
// as \x5C too. FromDisplay undoes exactly that, so FromDisplay(ToDisplay(b)) == b for
// any b.
//
// Both encodings must keep ASCII as it is (the protocol's markers and line breaks are
// ASCII). Not thread-safe: one codec per thread.
class TextCodec {
  public:
    // An empty name means the locale's encoding (see LocaleEncoding). Returns nullptr
    // and a message when an encoding is unknown or unusable, or when a name carries a
    // conversion suffix ("//TRANSLIT").
    static std::unique_ptr<TextCodec> Open(const std::string& readerEncoding,
                                           const std::string& displayEncoding, std::string& error);

    // The encoding of the environment's locale; UTF-8 where the locale is plain ASCII
    // (the C locale) or unknown to the system, since ASCII cannot show any other byte.
    static std::string LocaleEncoding();

    ~TextCodec();
    TextCodec(const TextCodec&) = delete;
    TextCodec& operator=(const TextCodec&) = delete;

    const std::string& ReaderEncoding() const { return m_reader; }
    const std::string& DisplayEncoding() const { return m_display; }

    std::string ToDisplay(std::string_view bytes, ControlForm form) const;
    // The same in UTF-8, whatever the display's encoding: what JSON carries.
    std::string ToUtf8(std::string_view bytes, ControlForm form) const;
    // One character of the reader's text at `at`, as the masking of card numbers
    // reads it.
    unicode::Char ReaderChar(std::string_view text, std::size_t at) const;

    // The same display as runs of text and runs of escaped bytes, for a display that
    // can tell the two apart (and so needs no \x5C for a backslash).
    struct Piece {
        std::string text;  // in the display encoding
        bool escaped;      // \xHH for each byte, \u{H...} for an invisible character
    };
    std::vector<Piece> ToPieces(std::string_view bytes, ControlForm form) const;

    // Display text back to the reader's bytes. In the LineBreaks form '\n' becomes
    // CR LF. With `escapes` false the text is taken literally, \xHH included. Bytes
    // of the text that are not valid in the display encoding are taken as they are.
    // False when a character has no form in the reader's encoding; `problem` then
    // names it.
    bool FromDisplay(std::string_view text, ControlForm form, std::string& bytes,
                     std::string& problem, bool escapes = true) const;

    // For each byte of the text: whether a character of the reader's encoding starts
    // there (a byte that is no character counts as one).
    std::vector<bool> CharacterStarts(std::string_view bytes) const;

  private:
    TextCodec() = default;

    std::vector<Piece> Pieces(std::string_view bytes, ControlForm form,
                              const Charset& display) const;
    std::string Joined(std::string_view bytes, ControlForm form, const Charset& display) const;
    // One step over text in the reader's (inReader false: the display's) encoding.
    CharStep Next(std::string_view text, std::size_t at, bool inReader) const;
    // The code point in the reader's (or display's) encoding; false when it has none.
    bool Encode(long codePoint, bool inReader, std::string& out) const;

    std::string m_reader;
    std::string m_display;
    std::unique_ptr<Charset> m_readerSet;
    std::unique_ptr<Charset> m_displaySet;
    std::unique_ptr<Charset> m_utf8Set;
};

}  // namespace tarvik
