#pragma once

#include <string>
#include <vector>

#include "card/swipe.h"

namespace tarvik::card {

struct Field {
    std::string label;
    std::string value;
};

// A decoded swipe as labelled values in reading order, for people to read. Values
// are unmasked: show each through a Masker unless full numbers are asked for.
std::vector<Field> DescribeSwipe(const DecodedSwipe& decoded);

}  // namespace tarvik::card
