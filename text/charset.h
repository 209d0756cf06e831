#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tarvik {

// One character of a text: its length in bytes and its code point, or length 1 and code
// point -1 for a byte that starts no character.
struct CharStep {
    std::size_t length;
    long codePoint;
};

// One encoding, a character at a time, as the system converts it: iconv on POSIX
// systems, the code page calls on Windows.
class Charset {
  public:
    // nullptr when the system does not know the encoding.
    static std::unique_ptr<Charset> Open(const std::string& name);
    // The encoding of the environment's locale as the system names it; empty when it
    // cannot tell.
    static std::string LocaleName();

    virtual ~Charset() = default;

    virtual CharStep Next(std::string_view text, std::size_t at) const = 0;
    // The code point's bytes, ending in the encoding's initial state; false when the
    // encoding has no form for it.
    virtual bool Encode(long codePoint, std::string& out) const = 0;
};

}  // namespace tarvik
