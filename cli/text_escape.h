#pragma once

#include <string>
#include <string_view>

namespace tarvik::cli {

// Texts from the reader are bytes in the local encoding (UTF-8). JSON strings must be
// valid UTF-8, so each byte that is not part of a valid UTF-8 sequence is written as
// the four characters \xHH (HH always 80..FF); ToBytes undoes exactly that.
std::string ToJsonSafe(std::string_view bytes);
std::string FromJsonSafe(std::string_view text);

// For plain terminal output: control bytes become \xHH so they cannot drive the
// terminal; everything else is written as it is.
std::string ToPrintable(std::string_view bytes);

}  // namespace tarvik::cli
