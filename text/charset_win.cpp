#include <windows.h>

#include <cctype>
#include <cstring>

#include "text/charset.h"

namespace tarvik {

namespace {

constexpr UINT kGb18030 = 54936;
constexpr UINT kUsAscii = 20127;

// "windows-1252", "ISO_8859-1" and "cp1252" alike: upper case, without separators.
std::string Folded(const std::string& name) {
    std::string folded;
    for (const char c : name) {
        if (c != '-' && c != '_' && c != ' ' && c != '.') {
            folded += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return folded;
}

// The number after `prefix`, or 0 when the rest is not all digits.
UINT NumberAfter(const std::string& folded, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    if (folded.size() <= n || folded.compare(0, n, prefix) != 0 || folded.size() - n > 5) {
        return 0;
    }
    UINT value = 0;
    for (std::size_t i = n; i < folded.size(); ++i) {
        if (folded[i] < '0' || folded[i] > '9') {
            return 0;
        }
        value = value * 10 + static_cast<UINT>(folded[i] - '0');
    }
    return value;
}

// The code page of an encoding named as iconv names it, or as the code page itself
// ("CP1252", "windows-1252"); 0 when the name is none of those.
UINT CodePageOf(const std::string& name) {
    const std::string folded = Folded(name);
    static const struct {
        const char* name;
        UINT codePage;
    } kNamed[] = {
        {"UTF8", CP_UTF8},   {"GB18030", kGb18030}, {"GBK", 936},
        {"GB2312", 936},     {"BIG5", 950},         {"SHIFTJIS", 932},
        {"SJIS", 932},       {"EUCKR", 949},        {"EUCJP", 20932},
        {"KOI8R", 20866},    {"KOI8U", 21866},      {"LATIN1", 28591},
        {"ASCII", kUsAscii}, {"USASCII", kUsAscii}, {"ANSIX341968", kUsAscii},
    };
    for (const auto& n : kNamed) {
        if (folded == n.name) {
            return n.codePage;
        }
    }
    for (const char* prefix : {"CP", "WINDOWS", "IBM", "MS"}) {
        if (const UINT page = NumberAfter(folded, prefix)) {
            return page;
        }
    }
    // ISO 8859 parts as the system numbers them: 28591 for part 1, and on.
    if (const UINT part = NumberAfter(folded, "ISO8859"); part >= 1 && part <= 15) {
        return 28590 + part;
    }
    return 0;
}

bool IsHighSurrogate(wchar_t w) {
    return w >= 0xD800 && w <= 0xDBFF;
}

bool IsLowSurrogate(wchar_t w) {
    return w >= 0xDC00 && w <= 0xDFFF;
}

class CodePageCharset : public Charset {
  public:
    explicit CodePageCharset(UINT codePage) : m_codePage(codePage) {}

    // The shortest run of bytes at `at` that the system takes as exactly one character;
    // no code page the system has spends more than four bytes on one.
    CharStep Next(std::string_view text, std::size_t at) const override {
        const std::size_t available = text.size() - at;
        for (std::size_t length = 1; length <= 4 && length <= available; ++length) {
            wchar_t wide[4];
            const int n = MultiByteToWideChar(m_codePage, MB_ERR_INVALID_CHARS, text.data() + at,
                                              static_cast<int>(length), wide, 4);
            if (n == 1 && !IsHighSurrogate(wide[0]) && !IsLowSurrogate(wide[0])) {
                return {length, static_cast<long>(wide[0])};
            }
            if (n == 2 && IsHighSurrogate(wide[0]) && IsLowSurrogate(wide[1])) {
                return {length, 0x10000L + ((static_cast<long>(wide[0]) - 0xD800) << 10) +
                                    (static_cast<long>(wide[1]) - 0xDC00)};
            }
            if (n > 0) {
                break;  // more than one character: the first byte alone was none
            }
        }
        return {1, -1};
    }

    bool Encode(long codePoint, std::string& out) const override {
        if (codePoint < 0 || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        wchar_t wide[2];
        int units = 1;
        if (codePoint >= 0x10000) {
            wide[0] = static_cast<wchar_t>(0xD800 + ((codePoint - 0x10000) >> 10));
            wide[1] = static_cast<wchar_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
            units = 2;
        } else {
            wide[0] = static_cast<wchar_t>(codePoint);
        }
        char buf[16];
        int n = 0;
        if (m_codePage == CP_UTF8 || m_codePage == kGb18030) {
            // These have every character; they take no default character either.
            n = WideCharToMultiByte(m_codePage, WC_ERR_INVALID_CHARS, wide, units, buf, sizeof buf,
                                    nullptr, nullptr);
        } else {
            // No "best fit" stand-ins: a character the code page lacks is no character.
            BOOL usedDefault = FALSE;
            n = WideCharToMultiByte(m_codePage, WC_NO_BEST_FIT_CHARS, wide, units, buf, sizeof buf,
                                    nullptr, &usedDefault);
            if (usedDefault) {
                return false;
            }
        }
        if (n <= 0) {
            return false;
        }
        // Some code pages put a character the system cannot take back: such bytes are
        // no form of it.
        const CharStep back = Next(std::string_view(buf, static_cast<std::size_t>(n)), 0);
        if (back.codePoint != codePoint || back.length != static_cast<std::size_t>(n)) {
            return false;
        }
        out.assign(buf, static_cast<std::size_t>(n));
        return true;
    }

  private:
    UINT m_codePage;
};

}  // namespace

std::unique_ptr<Charset> Charset::Open(const std::string& name) {
    const UINT codePage = CodePageOf(name);
    if (codePage == 0 || !IsValidCodePage(codePage)) {
        return nullptr;
    }
    return std::make_unique<CodePageCharset>(codePage);
}

// The ANSI code page: what the system's narrow text calls, the command line and files
// written by Windows programs use.
std::string Charset::LocaleName() {
    const UINT codePage = GetACP();
    if (codePage == CP_UTF8) {
        return "UTF-8";
    }
    if (codePage == kUsAscii) {
        return "US-ASCII";
    }
    return "CP" + std::to_string(codePage);
}

}  // namespace tarvik
