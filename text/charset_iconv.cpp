#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cstdint>

#include "text/charset.h"

namespace tarvik {

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
// Code points cross between the converters as 32-bit little-endian units.
constexpr char kUcs[] = "UTF-32LE";

class IconvCharset : public Charset {
  public:
    IconvCharset(iconv_t toUcs, iconv_t fromUcs) : m_toUcs(toUcs), m_fromUcs(fromUcs) {}
    ~IconvCharset() override {
        iconv_close(m_toUcs);
        iconv_close(m_fromUcs);
    }
    IconvCharset(const IconvCharset&) = delete;
    IconvCharset& operator=(const IconvCharset&) = delete;

    CharStep Next(std::string_view text, std::size_t at) const override {
        Reset(m_toUcs);
        char* in = const_cast<char*>(text.data() + at);
        const std::size_t available = text.size() - at;
        std::size_t inLeft = available;
        unsigned char ucs[4] = {};
        char* out = reinterpret_cast<char*>(ucs);
        std::size_t outLeft = sizeof ucs;
        // Room for one code point: the conversion stops after the first character.
        iconv(m_toUcs, &in, &inLeft, &out, &outLeft);
        const std::size_t used = available - inLeft;
        if (outLeft != 0 || used == 0) {
            return {1, -1};
        }
        const long codePoint = static_cast<long>(ucs[0]) | static_cast<long>(ucs[1]) << 8 |
                               static_cast<long>(ucs[2]) << 16 | static_cast<long>(ucs[3]) << 24;
        return {used, codePoint};
    }

    bool Encode(long codePoint, std::string& out) const override {
        Reset(m_fromUcs);
        const auto v = static_cast<std::uint32_t>(codePoint);
        char ucs[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
        char* in = ucs;
        std::size_t inLeft = sizeof ucs;
        char buf[32];
        char* o = buf;
        std::size_t outLeft = sizeof buf;
        if (iconv(m_fromUcs, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1) ||
            inLeft != 0) {
            return false;
        }
        // A stateful encoding returns to its initial state after the character.
        if (iconv(m_fromUcs, nullptr, nullptr, &o, &outLeft) == static_cast<std::size_t>(-1)) {
            return false;
        }
        out.assign(buf, sizeof buf - outLeft);
        return true;
    }

  private:
    static void Reset(iconv_t cd) { iconv(cd, nullptr, nullptr, nullptr, nullptr); }

    iconv_t m_toUcs;
    iconv_t m_fromUcs;
};

}  // namespace

std::unique_ptr<Charset> Charset::Open(const std::string& name) {
    const iconv_t toUcs = iconv_open(kUcs, name.c_str());
    const iconv_t fromUcs = iconv_open(name.c_str(), kUcs);
    if (toUcs == kNoConverter || fromUcs == kNoConverter) {
        if (toUcs != kNoConverter) {
            iconv_close(toUcs);
        }
        if (fromUcs != kNoConverter) {
            iconv_close(fromUcs);
        }
        return nullptr;
    }
    return std::make_unique<IconvCharset>(toUcs, fromUcs);
}

std::string Charset::LocaleName() {
    std::string codeset;
    if (locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
        if (const char* cs = nl_langinfo_l(CODESET, loc)) {
            codeset = cs;
        }
        freelocale(loc);
    }
    return codeset;
}

}  // namespace tarvik
