#include "cli/keyboard.h"

#include <istream>
#include <mutex>
#include <ostream>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "card/masking.h"
#include "card/swipe_expectation.h"
#include "cli/card_output.h"
#include "cli/config_json.h"
#include "cli/profile_file.h"
#include "cli/text_escape.h"
#include "keys/layout.h"
#include "keys/layout_check.h"

namespace tarvik::cli {

struct KeyboardCheck {
    std::unique_ptr<keys::Layout> us;
    std::unique_ptr<keys::Layout> target;
    std::optional<std::string> card;  // the card given; none: a sample for the configuration
    std::optional<ReaderConfig> profile;
};

namespace {

constexpr std::size_t kMaxCardBytes = 64 * 1024;

// A test number, in the shape of the tracks the configuration sends.
std::string SampleCard(const ReaderConfig& config) {
    static const char* const kTracks[] = {
        "%B4111111111111111^SAMPLE/CARD^2912101000000000000000000000000?",
        ";4111111111111111=29121010000000000000?",
        ";011234567890123456789=1234567890123456789012345?",
    };
    const card::SwipeExpectation e = card::SwipeExpectationOf(config);
    std::string text;
    for (std::size_t t = 0; t < kTrackCount; ++t) {
        if (e.enabled[t])
            text += e.affixes.prefix[t] + kTracks[t] + e.affixes.suffix[t];
    }
    if (e.enterAfter)
        text += "\r\n";
    return text;
}

keys::ReaderOutput OutputOf(const ReaderConfig& config) {
    const card::SwipeExpectation e = card::SwipeExpectationOf(config);
    return keys::OutputOf(e.enabled, e.affixes.prefix, e.affixes.suffix, e.enterAfter);
}

std::string Shown(unsigned char sent) {
    if (sent == '\r' || sent == '\n')
        return "Enter";
    return "'" + ToPrintable(std::string(1, static_cast<char>(sent))) + "'";
}

std::string Line(const keys::CharCheck& c) {
    std::string line = "  " + Shown(c.sent);
    const std::string arrives = "'" + ToPrintable(c.arrives) + "'";
    switch (c.arrival) {
        case keys::Arrival::Same:
            return {};
        case keys::Arrival::Changed:
            line += " arrives as " + arrives;
            break;
        case keys::Arrival::Nothing:
            line += " arrives as nothing";
            break;
        case keys::Arrival::DeadKey:
            line += " is a dead key " + arrives + ": the next key arrives combined with it";
            break;
        case keys::Arrival::NotTypable:
            return line + " not typable: no key of a US keyboard gives it";
    }
    if (c.altGrOnly)
        line += "; this layout has " + Shown(c.sent) + " only with AltGr";
    return line;
}

int LayoutProblem(const std::string& problem, std::ostream& err) {
    err << kTool << ToPrintable(problem) << "\nlayouts found:";
    for (const std::string& name : keys::KnownLayouts())
        err << ' ' << ToPrintable(name);
    err << '\n';
    return kExitUsage;
}

}  // namespace

void AddKeyboardCommand(CLI::App& app, KeyboardOptions& o) {
    o.command = app.add_subcommand(
        "keyboard", "what the computer types for each character the reader sends, on its layout");
    o.command->add_option("--layout", o.layout,
                          "the computer's keyboard layout, e.g. fr, de, us(dvorak) (default: "
                          "this computer's)");
    o.cardOpt = o.command->add_option("--card", o.card,
                                      "a card's text to type, or - to read it from standard input");
    o.command->add_option("--profile", o.profile, "check a configuration file instead of a reader");
}

bool KeyboardChosen(const KeyboardOptions& options) {
    return options.command != nullptr && options.command->parsed();
}

int CheckKeyboard(const KeyboardOptions& o, const std::string& encoding, std::istream* in,
                  std::ostream& err, std::shared_ptr<KeyboardCheck>& checked) {
    auto c = std::make_shared<KeyboardCheck>();
    std::string problem;
    c->us = keys::OpenUsLayout(&problem);
    if (!c->us) {
        err << kTool << ToPrintable(problem) << "\n";
        return kExitUsage;
    }
    const std::string name = o.layout.empty() ? keys::DefaultLayoutName() : o.layout;
    c->target = keys::OpenLayout(name, &problem);
    if (!c->target)
        return LayoutProblem(problem, err);
    if (o.cardOpt != nullptr && o.cardOpt->count() > 0) {
        std::string card = o.card;
        if (card == "-") {
            if (in == nullptr) {
                err << kTool << "--card -: no standard input\n";
                return kExitUsage;
            }
            card.assign(kMaxCardBytes + 1, '\0');
            in->read(card.data(), static_cast<std::streamsize>(card.size()));
            card.resize(static_cast<std::size_t>(in->gcount()));
            if (card.size() > kMaxCardBytes) {
                err << kTool << "--card -: more than 64 KiB is no card\n";
                return kExitUsage;
            }
            // The line break that ends a line typed or echoed in is not the card's.
            if (!card.empty() && card.back() == '\n')
                card.pop_back();
        }
        c->card = card;
    }
    if (!o.profile.empty()) {
        std::string text;
        ReaderConfig config;
        if (!ReadProfile(o.profile, text, problem) || !FromJson(text, encoding, config, problem)) {
            err << kTool << ToPrintable(problem) << " (see 'tarvikctl --help')\n";
            return kExitUsage;
        }
        c->profile = config;
    }
    checked = std::move(c);
    return kExitOk;
}

int KeyboardReport(const KeyboardCheck& c, const ReaderConfig& config, bool json,
                   const TextCodec& terminal, std::ostream& out) {
    // One reader at a time: a layout reads its compose table the first time it needs it.
    static std::mutex guard;
    std::lock_guard<std::mutex> lock(guard);
    const ReaderConfig& used = c.profile ? *c.profile : config;
    const std::string card = c.card ? *c.card : SampleCard(used);
    const auto checks =
        keys::CheckCharacters(*c.us, *c.target, keys::CharactersSent(OutputOf(used)) + card);
    // The reader's bytes are masked first; each position hidden there is '*' typed.
    const card::DecodedSwipe decoded = card::DecodeSwipe(card, card::ReaderAffixesOf(used));
    const card::Masker::CharReader reader = [&terminal](std::string_view s, std::size_t at) {
        return terminal.ReaderChar(s, at);
    };
    const std::string masked = card::Masker(decoded, card, reader).Apply(card);
    const std::string typed = keys::TypedText(*c.us, *c.target, card, masked);
    const std::size_t changed = keys::ChangedCount(checks);
    const std::string layout = c.target->Name();
    if (json) {
        nlohmann::json chars = nlohmann::json::array();
        for (const auto& ch : checks) {
            if (ch.arrival == keys::Arrival::Same)
                continue;
            chars.push_back({{"sent", ToJsonSafe(std::string(1, static_cast<char>(ch.sent)))},
                             {"result", keys::ArrivalKey(ch.arrival)},
                             {"arrives", ch.arrives},
                             {"altgr_only", ch.altGrOnly}});
        }
        nlohmann::json j = {{"layout", layout},
                            {"changed", changed},
                            {"characters", chars},
                            {"card", {{"sent", ToJsonSafe(masked)}, {"typed", typed}}}};
        out << SafeJson(j.dump()) << '\n';
    } else {
        if (changed == 0) {
            out << "layout " << ToPrintable(layout) << ": every character arrives as sent\n";
        } else {
            out << "layout " << ToPrintable(layout) << ": " << changed
                << (changed == 1 ? " character arrives changed\n" : " characters arrive changed\n");
        }
        for (const auto& ch : checks) {
            if (ch.arrival != keys::Arrival::Same)
                out << Line(ch) << '\n';
        }
        out << "card as sent:  " << ToPrintable(masked) << '\n';
        out << "card as typed: " << ToPrintable(typed) << '\n';
    }
    return changed == 0 ? kExitOk : kExitFailed;
}

}  // namespace tarvik::cli
