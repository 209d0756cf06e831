#pragma once

#include <string>

namespace tarvik::bench {

// One swipe of a bank card as a reader sends it with tracks 1 and 2 and Enter after:
// the text every card benchmark works on, so their figures compare.
inline const std::string kSampleSwipe =
    "%B4111111111111111^DOE/JOHN^2912101000000000000000000000000?;4111111111111111="
    "29121010000000000000?\r\n";

}  // namespace tarvik::bench
