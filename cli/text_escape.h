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

// For plain terminal output: control bytes become \xHH so they cannot drive the
// terminal; everything else is written as it is.
std::string ToPrintable(std::string_view bytes);

}  // namespace tarvik::cli
