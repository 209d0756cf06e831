#include "text/text_codec.h"

#include "tests/text/gb18030.h"
#include "tests/text/invisible_cases.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdlib>
#include <random>
#include <string>

namespace tarvik {
namespace {

using test::Gb18030;

std::unique_ptr<TextCodec> Codec(const std::string& reader, const std::string& display = "UTF-8") {
    std::string error;
    auto codec = TextCodec::Open(reader, display, error);
    EXPECT_NE(codec, nullptr) << error;
    return codec;
}

std::string Back(const TextCodec& codec, const std::string& text, ControlForm form) {
    std::string bytes;
    std::string problem;
    EXPECT_TRUE(codec.FromDisplay(text, form, bytes, problem)) << problem;
    return bytes;
}

TEST(TextCodec, ShowsReaderBytesReadablyAndTakesThemBack) {
    const auto E = ControlForm::Escaped;
    const auto T = ControlForm::Terminal;
    const auto L = ControlForm::LineBreaks;
    const auto K = ControlForm::Kept;
    const struct {
        const char* encoding;
        std::string bytes;
        ControlForm form;
        std::string shown;
    } cases[] = {
        {"UTF-8", "plain %;?", E, "plain %;?"},
        {"UTF-8", "caf\xC3\xA9", E, "caf\xC3\xA9"},
        // A double-byte code page text is no UTF-8: each byte shows as itself.
        {"UTF-8", "\xB0\xA1\xC3\xFB", E, "\\xB0\\xA1\\xC3\\xFB"},
        {"UTF-8", "\xE0\x80\x80", E, "\\xE0\\x80\\x80"},  // overlong
        {"UTF-8", "\xED\xA0\x80", E, "\\xED\\xA0\\x80"},  // surrogate
        {"UTF-8", "\xF0\x9F\x98\x80", E, "\xF0\x9F\x98\x80"},
        // Texts that look like escapes keep their backslash distinct.
        {"UTF-8", "\\xAB", E, "\\x5CxAB"},
        {"UTF-8", "\\\\x41", E, "\\\\x5Cx41"},
        {"UTF-8", "\\x4", E, "\\x4"},
        {"UTF-8", "\\STX", E, "\\STX"},
        {"UTF-8", "a\\", E, "a\\"},
        {"UTF-8", "\\u{200B}", T, "\\x5Cu{200B}"},
        {"UTF-8", "\\u{200B}", L, "\\u{200B}"},
        {"UTF-8", "\\u{}\\u{110000}", E, "\\u{}\\u{110000}"},
        // Line breaks and other control characters, per form.
        {"UTF-8", "x\ny", E, "x\\x0Ay"},
        {"UTF-8", "x\ny", T, "x\ny"},
        {"UTF-8", "x\ny", L, "x\\x0Ay"},
        {"UTF-8", "x\ny", K, "x\ny"},
        {"UTF-8", "a\r\nb\rc", L, "a\nb\\x0Dc"},
        {"UTF-8", "a\r\nb\tc", T, "a\r\nb\tc"},
        {"UTF-8", "\x1B]0;owned\x07", T, "\\x1B]0;owned\\x07"},
        {"UTF-8", "\x7F\xC2\x9B", T, "\\x7F\\xC2\\x9B"},  // DEL and the C1 CSI
        {"UTF-8", std::string("a\0b", 3), E, "a\\x00b"},
        {"UTF-8", "\x02", K, "\x02"},
        // Other encodings shown in UTF-8.
        {Gb18030().c_str(), "\xB0\xA1", E, "\xE5\x95\x8A"},
        {Gb18030().c_str(), "\xB0", E, "\\xB0"},  // a lead byte alone
        {"CP936", "\xB0\xA1x", E, "\xE5\x95\x8Ax"},
        {"CP1252", "\x80\xE9", E, "\xE2\x82\xAC\xC3\xA9"},
        {"CP1252", "\x81", E, "\\x81"},  // no character in this code page
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.encoding) + " " + c.shown);
        const auto codec = Codec(c.encoding);
        ASSERT_NE(codec, nullptr);
        EXPECT_EQ(codec->ToDisplay(c.bytes, c.form), c.shown);
        EXPECT_EQ(Back(*codec, c.shown, c.form), c.bytes);
    }
}

TEST(TextCodec, EveryByteStringComesBackAsItWas) {
    // Bytes that make escapes, line breaks and double-byte characters likely.
    const std::string alphabet = std::string("\\x0AaF9STX\r\n\t\x1B\x02u{}", 19) +
                                 "\x80\x81\x8B\x9B\xA1\xB0\xC2\xC3\xE2\xE5\xFB\xFE\xFF";
    std::mt19937 random(13);
    for (const char* encoding : {"UTF-8", Gb18030().c_str(), "CP1252", "CP932"}) {
        const auto codec = Codec(encoding);
        ASSERT_NE(codec, nullptr);
        for (int n = 0; n < 1500; ++n) {
            std::string bytes(random() % 24, ' ');
            for (char& b : bytes) {
                b = alphabet[random() % alphabet.size()];
            }
            for (const auto form : {ControlForm::Escaped, ControlForm::Terminal,
                                    ControlForm::LineBreaks, ControlForm::Kept}) {
                const std::string shown = codec->ToDisplay(bytes, form);
                ASSERT_EQ(Back(*codec, shown, form), bytes) << encoding << ": " << shown;
            }
        }
    }
}

// What a terminal would draw as nothing or let reorder the line is shown as an escape
// in one-line values and card text, and read back as the character; the prefix and
// suffix edits and JSON keep it as it is.
TEST(TextCodec, InvisibleCharactersAreShownAsEscapes) {
    for (const char* encoding : {"UTF-8", Gb18030().c_str()}) {
        const auto codec = Codec(encoding);
        const auto utf8 = Codec("UTF-8");
        ASSERT_NE(codec, nullptr);
        for (const test::InvisibleCase& c : test::kInvisibleCases) {
            SCOPED_TRACE(std::string(encoding) + ", " + c.name);
            std::string bytes;
            std::string problem;
            // The character in the reader's encoding.
            if (!codec->FromDisplay(c.utf8, ControlForm::Kept, bytes, problem)) {
                continue;  // GBK has no form for it
            }
            bytes = "1" + bytes + "2";
            for (const auto form : {ControlForm::Escaped, ControlForm::Terminal}) {
                const std::string shown = codec->ToDisplay(bytes, form);
                EXPECT_EQ(shown, std::string("1") + c.shown + "2");
                EXPECT_EQ(Back(*codec, shown, form), bytes);
            }
            for (const auto form : {ControlForm::LineBreaks, ControlForm::Kept}) {
                EXPECT_EQ(codec->ToDisplay(bytes, form), std::string("1") + c.utf8 + "2");
            }
            EXPECT_EQ(codec->ToUtf8(bytes, ControlForm::Terminal),
                      std::string("1") + c.shown + "2");
        }
    }
}

// A display that marks escaped bytes apart from text needs no escape for a backslash.
TEST(TextCodec, PiecesKeepTextAndEscapedBytesApart) {
    const auto codec = Codec("UTF-8");
    const auto pieces = codec->ToPieces("a\xB0\xA1\\xAB\r\n", ControlForm::LineBreaks);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].text, "a");
    EXPECT_FALSE(pieces[0].escaped);
    EXPECT_EQ(pieces[1].text, "\\xB0\\xA1");
    EXPECT_TRUE(pieces[1].escaped);
    EXPECT_EQ(pieces[2].text, "\\xAB\n");
    EXPECT_FALSE(pieces[2].escaped);

    std::string bytes;
    std::string problem;
    ASSERT_TRUE(codec->FromDisplay("\\xAB\n", ControlForm::LineBreaks, bytes, problem, false));
    EXPECT_EQ(bytes, "\\xAB\r\n");
}

TEST(TextCodec, TypedTextGoesOutInTheReadersEncoding) {
    const auto gb = Codec(Gb18030());
    EXPECT_EQ(Back(*gb,
                   "\xE5\x95\x8A"
                   "1",
                   ControlForm::Escaped),
              "\xB0\xA1"
              "1");
    EXPECT_EQ(Back(*gb, "a\nb", ControlForm::LineBreaks), "a\r\nb");
    EXPECT_EQ(Back(*gb, "a\nb", ControlForm::Escaped), "a\nb");
    // Bytes that are no display text are taken as they are.
    EXPECT_EQ(Back(*gb, "\xFF", ControlForm::Escaped), "\xFF");

    const auto cp1252 = Codec("CP1252");
    std::string bytes;
    std::string problem;
    EXPECT_FALSE(cp1252->FromDisplay("a\xE5\x95\x8A", ControlForm::Escaped, bytes, problem));
    EXPECT_NE(problem.find("U+554A"), std::string::npos) << problem;
    EXPECT_NE(problem.find("CP1252"), std::string::npos) << problem;
}

TEST(TextCodec, DisplayInAnotherEncoding) {
    // A Latin-1 terminal shows what it has and escapes the rest.
    const auto codec = Codec(Gb18030(), "ISO-8859-1");
    EXPECT_EQ(codec->ToDisplay("\xA8\xA6\xB0\xA1", ControlForm::Escaped), "\xE9\\xB0\\xA1");
    EXPECT_EQ(Back(*codec, "\xE9\\xB0\\xA1", ControlForm::Escaped), "\xA8\xA6\xB0\xA1");
}

TEST(TextCodec, CharacterStartsFollowTheEncoding) {
    const auto gb = Codec(Gb18030());
    // B0 53 is one character; then T, X, and a lone lead byte.
    EXPECT_EQ(gb->CharacterStarts("\xB0STX\xB0"),
              (std::vector<bool>{true, false, true, true, true}));
    const auto utf8 = Codec("UTF-8");
    EXPECT_EQ(utf8->CharacterStarts("\xC3\xA9S"), (std::vector<bool>{true, false, true}));
}

TEST(TextCodec, UnknownOrUnusableEncodingsAreRefused) {
    // A conversion suffix would let text be changed or dropped on its way.
    // Spaces between the slashes, or before them, are a suffix all the same to iconv.
    for (const char* name :
         {"NO-SUCH-ENCODING", "UTF-16", "UTF-32BE", "ISO-8859-1//TRANSLIT", "CP1252//IGNORE",
          "UTF-8//", "ISO-8859-1/ /TRANSLIT", "ISO-8859-1 //TRANSLIT", "ISO-8859-1/\t/IGNORE",
          "ISO-10646/UTF8/TRANSLIT", "ISO-8859-1,TRANSLIT", "ISO-8859-1/TRANSLIT/"}) {
        std::string error;
        EXPECT_EQ(TextCodec::Open(name, "UTF-8", error), nullptr) << name;
        EXPECT_NE(error.find(name), std::string::npos) << error;
    }
    std::string error;
    EXPECT_EQ(TextCodec::Open("UTF-8", "NO-SUCH-ENCODING", error), nullptr);
    EXPECT_EQ(TextCodec::Open("UTF-8", "UTF-8//TRANSLIT", error), nullptr);
}

#ifdef _WIN32
// Windows has no locale environment: the ANSI code page is the locale's encoding.
TEST(TextCodec, LocaleEncodingIsTheAnsiCodePage) {
    const UINT page = GetACP();
    const std::string expected =
        page == CP_UTF8 || page == 20127 ? "UTF-8" : "CP" + std::to_string(page);
    EXPECT_EQ(TextCodec::LocaleEncoding(), expected);
    std::string error;
    EXPECT_NE(TextCodec::Open("", "", error), nullptr) << error;
}

// Names as iconv takes them reach the same code pages.
TEST(TextCodec, EncodingNamesOfBothKindsAreKnown) {
    const struct {
        const char* name;
        std::string bytes;
        std::string shown;
    } cases[] = {
        {"windows-1252", "\x80", "\xE2\x82\xAC"},
        {"cp1252", "\x80", "\xE2\x82\xAC"},
        {"ISO-8859-1", "\xE9", "\xC3\xA9"},
        {"iso_8859-15", "\xA4", "\xE2\x82\xAC"},
        {"latin1", "\xE9", "\xC3\xA9"},
        {"Shift_JIS", "\x82\xA0", "\xE3\x81\x82"},
        {"GBK", "\xB0\xA1", "\xE5\x95\x8A"},
        {"utf8", "\xC3\xA9", "\xC3\xA9"},
        {"US-ASCII", "a", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto codec = Codec(c.name);
        ASSERT_NE(codec, nullptr);
        EXPECT_EQ(codec->ToDisplay(c.bytes, ControlForm::Escaped), c.shown);
    }
    for (const char* name : {"CP", "windows-", "ISO-8859-99", "CP99999", "UTF-7"}) {
        std::string error;
        EXPECT_EQ(TextCodec::Open(name, "UTF-8", error), nullptr) << name;
    }
}
#else
TEST(TextCodec, LocaleEncodingFallsBackToUtf8ForPlainAscii) {
    const char* saved = std::getenv("LC_ALL");
    const std::string keep = saved != nullptr ? saved : "";
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(TextCodec::LocaleEncoding(), "UTF-8");
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(TextCodec::LocaleEncoding(), "UTF-8");
    setenv("LC_ALL", "no_SUCH.locale", 1);
    EXPECT_EQ(TextCodec::LocaleEncoding(), "UTF-8");
    if (saved != nullptr) {
        setenv("LC_ALL", keep.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
}

#endif

}  // namespace
}  // namespace tarvik
