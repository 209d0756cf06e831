#pragma once

#include <string>
#include <variant>
#include <vector>

#include "card/swipe.h"

namespace tarvik::card {

// What a machine reads of a field: null where the card does not hold it.
using FieldData = std::variant<std::monostate, bool, std::string, std::vector<std::string>>;

// One decoded field, for people and for JSON at once, so the two never list
// different fields. Values are unmasked: show each through a Masker unless full
// numbers are asked for.
struct DecodedField {
    std::string label;          // empty: not shown to people
    const char* key = nullptr;  // nullptr: not in JSON
    std::string value;          // what people read
    FieldData data;             // what JSON holds
};

// Every field of a decoded swipe, in reading order.
std::vector<DecodedField> DecodedFields(const DecodedSwipe& decoded);

struct Field {
    std::string label;
    std::string value;
};

// The fields shown to people, labelled, in reading order.
std::vector<Field> DescribeSwipe(const DecodedSwipe& decoded);

}  // namespace tarvik::card
