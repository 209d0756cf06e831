#pragma once

#include <string>
#include <string_view>

namespace tarvik::cli {

// Byte strings that are not the reader's texts (device paths, file names). JSON strings
// must be valid UTF-8, so each byte that is not part of a valid UTF-8 sequence is
// written as the four characters \xHH (HH always 80..FF). FromJsonSafe undoes that; it
// is also how version 1 configuration files were read.
std::string ToJsonSafe(std::string_view bytes);
std::string FromJsonSafe(std::string_view text);

// For plain terminal output: control bytes (C0, DEL), C1 controls written in UTF-8
// and bytes that are no valid UTF-8 become \xHH, so they cannot drive a terminal of
// any encoding; characters a terminal draws as nothing or that reorder text (format
// characters, line and paragraph separators) become \u{200B} and the like; everything
// else is written as it is.
std::string ToPrintable(std::string_view bytes);

// A dumped JSON document with DEL, the C1 controls (U+0080..U+009F), format
// characters and line and paragraph separators, which JSON writers leave as they are,
// written as \u escapes. Outside strings a document holds none, so only strings change.
std::string SafeJson(std::string dumped);

}  // namespace tarvik::cli
