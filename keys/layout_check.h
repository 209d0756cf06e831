#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "keys/layout.h"

namespace tarvik::keys {

// What a reader's configuration can make it type.
struct ReaderOutput {
    std::array<bool, 3> tracks{};      // tracks 1..3 enabled
    std::vector<std::string> affixes;  // each prefix and suffix, as its bytes
    bool enter = false;                // Enter after the swipe
};

// The output of a reader with these tracks enabled, these bytes before and after each
// track (1..3), and Enter after the swipe or not.
ReaderOutput OutputOf(const std::array<bool, 3>& tracks, const std::array<std::string, 3>& prefix,
                      const std::array<std::string, 3>& suffix, bool enter);

// Each byte the reader may send, once: the enabled tracks' alphabets (track 1's six-bit
// set, the digits and separators of tracks 2 and 3), the affix bytes, and '\r' for Enter.
std::string CharactersSent(const ReaderOutput& out);

enum class Arrival {
    Same,        // arrives as sent
    Changed,     // another character arrives
    DeadKey,     // the key is a dead key: its accent waits for the next key
    Nothing,     // the key types nothing
    NotTypable,  // no key of a US keyboard gives it: the reader cannot type it
};

const char* ArrivalKey(Arrival a);  // "same", "changed", "dead key", "nothing", "not typable"

struct CharCheck {
    unsigned char sent = 0;  // the reader's byte; '\r' and '\n' stand for Enter
    Arrival arrival = Arrival::Same;
    std::string arrives;     // UTF-8: what arrives instead; a dead key's accent
    bool altGrOnly = false;  // the layout has the character, but only with AltGr
};

// What each byte of `chars` (taken once each, in order) arrives as on `target` when a
// reader types it as `us` does.
std::vector<CharCheck> CheckCharacters(const Layout& us, const Layout& target,
                                       std::string_view chars);

// The bytes a reader sends as `target` types them: for each byte the text its key
// press makes arrive (a dead key's text arrives with the key after it; the '\n' of a
// "\r\n" is part of the one Enter). A byte no US key gives arrives as nothing.
std::vector<std::string> TypeBytes(const Layout& us, const Layout& target, std::string_view bytes);

// The typed text of `bytes`, each position `masked` hides (where its byte differs from
// the sent one) shown as one '*'. `masked` is `bytes` with card numbers hidden one
// byte for one, or empty for nothing hidden.
std::string TypedText(const Layout& us, const Layout& target, std::string_view bytes,
                      std::string_view masked);

// The count of checks that do not arrive as sent.
std::size_t ChangedCount(const std::vector<CharCheck>& checks);

}  // namespace tarvik::keys
