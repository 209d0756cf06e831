#pragma once

#include <iosfwd>
#include <string>

#include <nlohmann/json.hpp>

#include "card/swipe.h"
#include "cli/config_model.h"
#include "text/text_codec.h"

namespace tarvik::cli {

// The "decoded" object of a card: its kind and fields, unmasked, its strings the
// reader's bytes.
nlohmann::json DecodedJson(const card::DecodedSwipe& decoded);

// One swiped card with its decoded fields: a JSON line {"card", "text", "decoded"},
// or the separator, the text and the fields as plain lines (shown as `terminal` shows
// the reader's text, every control and invisible character escaped). JSON holds the
// text decoded from the reader's encoding. Unless unmask is set,
// no card number appears anywhere in what is printed, the text included. `carry`
// links the pieces of text one card arrived in (see card::Masker::ApplyPiece);
// without it the text is a card of its own.
void PrintDecodedCard(std::ostream& out, bool json, int number, const std::string& text,
                      const card::ReaderAffixes& affixes, bool unmask, const TextCodec& terminal,
                      std::string* carry = nullptr);

}  // namespace tarvik::cli
