#include "cli/commands.h"

#include <cstdio>
#include <ostream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "card/swipe_expectation.h"
#include "cli/card_output.h"
#include "cli/config_json.h"
#include "cli/connect.h"
#include "cli/listen.h"
#include "cli/profile_file.h"
#include "cli/text_escape.h"
#include "cli/transport.h"
#include "link/reader_identity.h"
#include "protocol/answers.h"
#include "protocol/host_rules.h"

namespace tarvik::cli {

using nlohmann::json;

namespace {

// One settings frame and the reader's words for its two outcomes.
struct Step {
    DeviceFrame frame;
    const char* success;
    const char* failure;
};

// The step that sets `s` to what `wanted` holds; a switch's answer says which way it went.
Step StepFor(const SettingRow& s, const ReaderConfig& wanted) {
    const bool on = s.value.kind != SettingKind::Switch || *s.value.field.In(wanted) == 1;
    const std::uint8_t code = s.answer.code;
    return {SettingFrame(s.id, wanted), AnswerText(code, true, on), AnswerText(code, false, on)};
}

void NoAnswer(CommandContext& ctx, Outcome o) {
    if (o == Outcome::Stopped) {
        ctx.err << kTool << "interrupted\n";
        return;
    }
    if (o == Outcome::Gone) {
        // A write the reader refused is not the reader going away.
        if (const std::string problem = ctx.session.Link().TakeError(); !problem.empty()) {
            ctx.err << kTool << ToPrintable(problem) << "\n";
            return;
        }
        ctx.err << kTool << "the reader at " << ToPrintable(ctx.session.Link().Path())
                << " is gone\n";
    } else {
        ctx.err << kTool << "no answer from the reader at "
                << ToPrintable(ctx.session.Link().Path()) << " within "
                << ctx.session.Timeout().count() << " ms\n";
    }
}

// Says why a request went unanswered; the exit status for it.
int Unanswered(CommandContext& ctx, Outcome o) {
    NoAnswer(ctx, o);
    return o == Outcome::Stopped ? StopStatus(ctx.env) : kExitNoReader;
}

int ReadBack(CommandContext& ctx, ReaderConfig& got) {
    Response answer;
    const Outcome o = ctx.session.Request(ReadConfigFrame(), answer, IsConfiguration);
    if (o != Outcome::Ok) {
        return Unanswered(ctx, o);
    }
    got = DecodeConfig(answer.data.data(), answer.data.size());
    return kExitOk;
}

void PrintJson(CommandContext& ctx, const json& j) {
    ctx.out << SafeJson(j.dump(2, ' ', false, json::error_handler_t::replace)) << "\n";
}

// Sends each step, stops at the first refusal, then reads the configuration back and
// compares it with what was wanted.
int Apply(CommandContext& ctx, const std::vector<Step>& steps, const ReaderConfig& wanted) {
    std::vector<std::string> confirmed;
    for (const Step& step : steps) {
        Response ack;
        const Outcome o = ctx.session.Request(step.frame, ack);
        if (o != Outcome::Ok) {
            return Unanswered(ctx, o);
        }
        if (ack.DataByte(0) != 0) {
            ctx.err << kTool << step.failure << "\n";
            if (ctx.json) {
                PrintJson(
                    ctx,
                    {{"result", "refused"}, {"message", step.failure}, {"confirmed", confirmed}});
            }
            return kExitFailed;
        }
        confirmed.push_back(step.success);
        if (!ctx.json) {
            ctx.out << step.success << "\n";
        }
    }
    ReaderConfig got;
    if (const int rc = ReadBack(ctx, got); rc != kExitOk) {
        return rc;
    }
    const std::vector<std::string> diff = DiffFields(wanted, got);
    if (ctx.json) {
        PrintJson(ctx, {{"result", diff.empty() ? "ok" : "mismatch"},
                        {"confirmed", confirmed},
                        {"mismatches", diff},
                        {"config", ToJson(got, ctx.jsonText)}});
    }
    if (!diff.empty()) {
        ctx.err << kTool << "read back, the reader does not hold:";
        for (std::size_t i = 0; i < diff.size(); ++i) {
            ctx.err << (i == 0 ? " " : ", ") << diff[i];
        }
        ctx.err << "\n";
        return kExitFailed;
    }
    return kExitOk;
}

int SendAscii(CommandContext& ctx, const AsciiCommand& command, const std::string& what) {
    if (const Outcome sent = ctx.session.Send(command.data(), command.size); sent != Outcome::Ok) {
        return Unanswered(ctx, sent);
    }
    // The command has no answer of its own. A heartbeat behind it confirms it went out
    // (writes leave in order) and that the reader is still there.
    Response reply;
    const Outcome o = ctx.session.Request(HeartbeatFrame(), reply);
    if (o != Outcome::Ok) {
        return Unanswered(ctx, o);
    }
    const std::string sent(command.begin(), command.end());
    if (ctx.json) {
        PrintJson(ctx, {{"result", "ok"}, {"sent", sent}});
    } else {
        ctx.out << what << " (sent " << sent << ")\n";
    }
    return kExitOk;
}

// JSON carries the card's bytes exactly; on a terminal, control bytes other than line
// breaks and tabs are shown escaped, so a card cannot drive the terminal.
void PrintCard(CommandContext& ctx, int number, const std::string& text) {
    if (ctx.json) {
        ctx.out << SafeJson(json{{"card", number},
                                 {"text", ctx.jsonText.ToDisplay(text, ControlForm::Kept)}}
                                .dump(-1, ' ', false, json::error_handler_t::replace))
                << "\n";
    } else {
        const std::string separator = SwipeSeparator(number);
        const std::string shown = ctx.terminal.ToDisplay(text, ControlForm::Terminal);
        ctx.out << separator << "\n" << shown;
        if (shown.empty() || shown.back() != '\n') {
            ctx.out << "\n";
        }
    }
    ctx.out.flush();
}

// What the link had to drop since the last look, said on stderr; true when any.
}  // namespace

int Show(CommandContext& ctx) {
    if (ctx.json) {
        PrintJson(ctx, ToJson(ctx.config, ctx.jsonText));
    } else {
        PrintPlain(ctx.out, ctx.config, ctx.terminal);
    }
    return kExitOk;
}

int SetSetting(CommandContext& ctx, Setting setting, std::size_t part, std::uint8_t value) {
    const SettingRow& s = SettingOf(setting);
    ReaderConfig wanted = ctx.config;
    std::uint8_t* bytes = s.value.field.In(wanted);
    // The frame carries every byte of the setting: a switch the reader reported as
    // neither on nor off (a track's) goes out off, as a fresh tracks frame starts.
    for (std::size_t i = 0; s.value.kind == SettingKind::Switch && i < s.value.field.size; ++i) {
        bytes[i] = bytes[i] <= 1 ? bytes[i] : 0;
    }
    bytes[part] = value;
    return Apply(ctx, {StepFor(s, wanted)}, wanted);
}

int SetAffixes(CommandContext& ctx, const AffixChanges& changes) {
    ReaderConfig wanted = ctx.config;
    for (int k = 1; k <= static_cast<int>(kAffixFieldCount); ++k) {
        const std::optional<std::string>& text = changes.texts[static_cast<std::size_t>(k - 1)];
        const std::optional<bool> enter =
            IsSuffixField(k) ? changes.enter[static_cast<std::size_t>(k / 2 - 1)] : std::nullopt;
        if (!text && !enter) {
            continue;  // goes back as the reader sent it
        }
        const DecodedAffix now = AffixOf(ctx.config, k);
        SetAffix(wanted, k, text ? *text : now.text, enter ? *enter : now.enter == EnterState::On,
                 ctx.terminal);
    }
    return Apply(ctx, {StepFor(SettingOf(Setting::Affixes), wanted)}, wanted);
}

int Reset(CommandContext& ctx) {
    Response ack;
    const Outcome o = ctx.session.Request(RestoreDefaultsFrame(), ack);
    if (o != Outcome::Ok) {
        return Unanswered(ctx, o);
    }
    if (ack.DataByte(0) != 0) {
        ctx.err << kTool << AnswerText(CMD_RESTORE_DEFAULTS, false) << "\n";
        return kExitFailed;
    }
    // The reader needs a moment to restore before it can be asked again.
    std::this_thread::sleep_for(ctx.env.requeryDelay);
    if (const int rc = ReadBack(ctx, ctx.config); rc != kExitOk) {
        return rc;
    }
    // An acknowledgement is not a reset: what the reader now holds is.
    const std::vector<std::string> diff = FactoryDiff(ctx.config);
    if (!ctx.json && diff.empty()) {
        ctx.out << AnswerText(CMD_RESTORE_DEFAULTS, true) << "\n";
    }
    if (ctx.json && !diff.empty()) {
        PrintJson(ctx, {{"result", "mismatch"},
                        {"mismatches", diff},
                        {"config", ToJson(ctx.config, ctx.jsonText)}});
    }
    const int rc = ctx.json && !diff.empty() ? kExitOk : Show(ctx);
    if (!diff.empty()) {
        ctx.err << kTool << "the reader acknowledged the reset, but read back it does not hold "
                << "the factory settings:";
        for (std::size_t i = 0; i < diff.size(); ++i) {
            ctx.err << (i == 0 ? " " : ", ") << diff[i];
        }
        ctx.err << "\n";
        return kExitFailed;
    }
    return rc;
}

int BuzzTime(CommandContext& ctx, const std::string& digits) {
    if (digits.empty()) {
        return SendAscii(ctx, BuzzTimeOffCommand(), "buzzer time off");
    }
    return SendAscii(ctx, BuzzTimeSetupCommand(digits), "buzzer time set");
}

int Alarm(CommandContext& ctx, const std::string& digits) {
    return SendAscii(ctx, AlarmCommand(digits), "alarm set");
}

int Watch(CommandContext& ctx, int count, const WatchOptions& options) {
    int cards = 0;
    const card::ReaderAffixes affixes = card::ReaderAffixesOf(ctx.config);
    std::string carry;  // the end of the card text before, for masking
    auto show = [&](const std::string& text) {
        if (options.decode) {
            PrintDecodedCard(ctx.out, ctx.json, ++cards, text, affixes, options.unmask,
                             ctx.terminal, &carry);
        } else {
            PrintCard(ctx, ++cards, text);
        }
        return ctx.out.good();
    };
    auto showCards = [&](const std::vector<ReceiveEvent>& events) {
        for (const ReceiveEvent& ev : events) {
            if (count != 0 && cards >= count) {
                break;
            }
            bool written = true;
            if (ev.kind == ReceiveEvent::Kind::CardText) {
                written = show(ev.text);
            } else if (ev.frame.command == CMD_CARD_DATA) {
                carry.clear();  // a frame holds a whole card
                written = show(CardText(ev.frame));
            }
            if (!written) {
                return false;
            }
        }
        return true;
    };
    Listener listener;
    listener.done = [&] { return count != 0 && cards >= count; };
    listener.take = showCards;
    return Listen(ctx, listener);
}

int Export(CommandContext& ctx, const std::string& path) {
    std::string problem;
    if (!WriteProfile(path, SafeJson(ToJson(ctx.config, ctx.jsonText).dump(2)) + "\n", problem)) {
        ctx.err << kTool << ToPrintable(problem) << "\n";
        return kExitUsage;
    }
    if (ctx.json) {
        PrintJson(ctx, {{"result", "ok"}, {"file", ToJsonSafe(path)}});
    } else {
        ctx.out << "configuration written to " << ToPrintable(path) << "\n";
    }
    return kExitOk;
}

int Import(CommandContext& ctx, const ReaderConfig& wanted) {
    // Every write wears the reader's memory: one that already holds each byte of the
    // profile (as it answered just now) is sent nothing.
    if (DiffFields(wanted, ctx.config).empty()) {
        if (ctx.json) {
            PrintJson(ctx, {{"result", "unchanged"},
                            {"confirmed", json::array()},
                            {"mismatches", json::array()},
                            {"config", ToJson(ctx.config, ctx.jsonText)}});
        } else {
            ctx.out << "unchanged: the reader already holds the profile\n";
        }
        return kExitOk;
    }
    std::vector<Step> steps;
    for (const SettingRow& s : kSettings) {
        steps.push_back(StepFor(s, wanted));
    }
    // Compared with the bytes the file asked for.
    return Apply(ctx, steps, wanted);
}

}  // namespace tarvik::cli
