#include "cli/card_output.h"

#include <cstdio>
#include <ostream>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "card/field_list.h"
#include "card/masking.h"
#include "cli/text_escape.h"
#include "protocol/host_rules.h"

namespace tarvik::cli {

using nlohmann::json;

namespace {

json FieldJson(const card::FieldData& data) {
    return std::visit(
        [](const auto& v) -> json {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) {
                return nullptr;
            } else {
                return v;
            }
        },
        data);
}

// Every string of a JSON value changed by `change`.
template <typename Change>
void ChangeStrings(json& j, const Change& change) {
    if (j.is_string()) {
        j = change(j.get<std::string>());
    } else if (j.is_structured()) {
        for (json& item : j) {
            ChangeStrings(item, change);
        }
    }
}

// The plain form: the separator, the text line by line made safe for a terminal,
// and the fields indented under it.
std::string PlainCard(int number, const std::string& text, const std::vector<card::Field>& fields,
                      const TextCodec& terminal) {
    std::string out = SwipeSeparator(number);
    out += "\n";
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string_view line(text.data() + at, end - at);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        out += terminal.ToDisplay(line, ControlForm::Escaped) + "\n";
        at = end + 1;
    }
    for (const card::Field& f : fields) {
        out += "    " + f.label + ": " + terminal.ToDisplay(f.value, ControlForm::Escaped) + "\n";
    }
    return out;
}

}  // namespace

json DecodedJson(const card::DecodedSwipe& decoded) {
    json out = json::object();
    for (const card::DecodedField& f : card::DecodedFields(decoded)) {
        if (f.key != nullptr) {
            out[f.key] = FieldJson(f.data);
        }
    }
    return out;
}

void PrintDecodedCard(std::ostream& out, bool json, int number, const std::string& text,
                      const card::ReaderAffixes& affixes, bool unmask, const TextCodec& terminal,
                      std::string* carry) {
    const card::DecodedSwipe decoded = card::DecodeSwipe(text, affixes);
    // Masked before anything is escaped, where line breaks and the pieces of the card
    // are still what they were, in the characters of the reader's encoding: what a
    // person reads once it is decoded.
    const card::Masker::CharReader reader = [&terminal](std::string_view s, std::size_t at) {
        return terminal.ReaderChar(s, at);
    };
    std::string shown = text;
    std::vector<card::Field> fields = card::DescribeSwipe(decoded);
    nlohmann::json fieldsJson = DecodedJson(decoded);
    if (!unmask) {
        card::Masker masker(decoded, text, reader);
        if (carry != nullptr) {
            // The fields hide what the text hides of a number going over the piece's
            // ends.
            const card::Masker forText = masker;
            shown = forText.ApplyPiece(text, *carry, &masker);
        } else {
            shown = masker.Apply(text);
        }
        for (card::Field& f : fields) {
            f.value = masker.Apply(f.value);
        }
        ChangeStrings(fieldsJson, [&masker](const std::string& v) { return masker.Apply(v); });
    }
    // JSON carries the decoded text, as `watch --json` does.
    const auto decode = [&terminal](const std::string& v) {
        return terminal.ToUtf8(v, ControlForm::Kept);
    };
    ChangeStrings(fieldsJson, decode);
    std::string printed =
        json ? SafeJson(nlohmann::json{
                   {"card", number}, {"text", decode(shown)}, {"decoded", fieldsJson}}
                            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) +
                   "\n"
             : PlainCard(number, shown, fields, terminal);
    if (!unmask) {
        // And once more after, on what is printed: an escape's digits (\u0003, \x03)
        // next to the rest of a number must not spell it either.
        printed = card::Masker(decoded, text, reader).WithReader(nullptr).Apply(printed);
    }
    out << printed;
    out.flush();
}

}  // namespace tarvik::cli
