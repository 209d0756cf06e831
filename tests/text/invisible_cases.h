#pragma once

// Characters a terminal draws as nothing or that reorder the text around them, one of
// each kind, and the escape a person sees in their place. Shared by the text tests and
// the command-line tool's tests.
namespace tarvik::test {

struct InvisibleCase {
    const char* name;
    const char* utf8;
    const char* shown;  // on a terminal
    const char* json;   // in a JSON string
};

inline constexpr InvisibleCase kInvisibleCases[] = {
    {"soft hyphen", "\u00AD", "\\u{00AD}", "\\u00ad"},
    {"Arabic letter mark", "\u061C", "\\u{061C}", "\\u061c"},
    {"Mongolian vowel separator", "\u180E", "\\u{180E}", "\\u180e"},
    {"zero-width space", "\u200B", "\\u{200B}", "\\u200b"},
    {"zero-width non-joiner", "\u200C", "\\u{200C}", "\\u200c"},
    {"zero-width joiner", "\u200D", "\\u{200D}", "\\u200d"},
    {"left-to-right mark", "\u200E", "\\u{200E}", "\\u200e"},
    {"right-to-left mark", "\u200F", "\\u{200F}", "\\u200f"},
    {"line separator", "\u2028", "\\u{2028}", "\\u2028"},
    {"paragraph separator", "\u2029", "\\u{2029}", "\\u2029"},
    {"left-to-right embedding", "\u202A", "\\u{202A}", "\\u202a"},
    {"right-to-left embedding", "\u202B", "\\u{202B}", "\\u202b"},
    {"pop directional formatting", "\u202C", "\\u{202C}", "\\u202c"},
    {"left-to-right override", "\u202D", "\\u{202D}", "\\u202d"},
    {"right-to-left override", "\u202E", "\\u{202E}", "\\u202e"},
    {"word joiner", "\u2060", "\\u{2060}", "\\u2060"},
    {"left-to-right isolate", "\u2066", "\\u{2066}", "\\u2066"},
    {"right-to-left isolate", "\u2067", "\\u{2067}", "\\u2067"},
    {"first strong isolate", "\u2068", "\\u{2068}", "\\u2068"},
    {"pop directional isolate", "\u2069", "\\u{2069}", "\\u2069"},
    {"byte order mark", "\uFEFF", "\\u{FEFF}", "\\ufeff"},
    {"interlinear annotation anchor", "\uFFF9", "\\u{FFF9}", "\\ufff9"},
    {"tag letter", "\U000E0041", "\\u{E0041}", "\\udb40\\udc41"},
};

}  // namespace tarvik::test
