#include "cli/run.h"

#include <algorithm>
#include <array>
#include <memory>
#include <ostream>
#include <sstream>

#include <CLI/CLI.hpp>

#include "cli/answer_timeout.h"
#include "cli/batch.h"
#include "cli/check.h"
#include "cli/commands.h"
#include "cli/config_json.h"
#include "cli/config_model.h"
#include "cli/connect.h"
#include "cli/keyboard.h"
#include "cli/output_stream.h"
#include "cli/profile_file.h"
#include "cli/reader_list.h"
#include "cli/swipe_test.h"
#include "cli/text_escape.h"
#include "tarvik_version.h"
#include "text/text_codec.h"

namespace tarvik::cli {

namespace {

// Everything the command line gives.
struct Arguments {
    std::vector<std::string> ports;
    CLI::Option* portOpt = nullptr;
    std::vector<std::string> devices;
    bool usb = false;
    bool all = false;
    bool json = false;
    bool probe = false;
    int timeoutMs = static_cast<int>(kAnswerTimeout.count());
    std::string encoding;
    // `set`: each setting's subcommand, in the table's order; the value and track given.
    std::array<CLI::App*, kSettingCount> setCommands{};
    std::string value;
    int track = 0;
    std::array<std::string, kAffixFieldCount> texts;
    std::array<CLI::Option*, kAffixFieldCount> textOpts{};
    std::array<std::string, kTrackCount> enters;
    std::array<CLI::Option*, kTrackCount> enterOpts{};
    std::string buzzValue;
    std::string alarmValue;
    int count = 0;
    WatchOptions watch;
    SwipeTestOptions swipeTest;
    KeyboardOptions keyboard;
    std::string file;
};

// `set`: the setting, which of its bytes (a track's) and the value.
struct SettingChange {
    Setting setting = Setting::CardFormat;
    std::size_t part = 0;
    std::uint8_t value = 0;
};

// What the arguments come to once checked, before the reader is touched.
struct Checked {
    std::unique_ptr<TextCodec> terminal;  // the reader's texts as the terminal shows them
    std::unique_ptr<TextCodec> jsonText;  // ... and as JSON carries them
    SettingChange change;
    AffixChanges changes;
    ReaderConfig imported;
    std::shared_ptr<KeyboardCheck> keyboard;
};

// What a subcommand is given: `ctx` only when it needs a reader, one of several with --all.
struct Invocation {
    const Arguments& args;
    const Checked& checked;
    const Environment& env;
    std::ostream& out;
    std::ostream& err;
    CommandContext* ctx;
};

// What sets a subcommand apart, beside its handler.
enum Trait : unsigned {
    kNeedsReader = 1u << 0,
    kSerialOnly = 1u << 1,     // the reader understands it over the serial link only
    kOwnReaders = 1u << 2,     // goes through every reader given by itself: not with --all
    kReadsProfile = 1u << 3,   // FILE is a profile, read before the reader is touched
    kWritesProfile = 1u << 4,  // FILE is where the profile goes (with --all: a directory)
    kListens = 1u << 5,        // takes what the reader sends on its own until it ends
    kInTurn = 1u << 6,         // with --all, the readers one after another
    kStopEnds = 1u << 7,       // a stop while it connects ends it, done
};

struct Subcommand {
    const char* path;  // the subcommand's name after its parent's: "set format"
    unsigned traits;
    int (*handler)(Invocation&);
    // Its arguments checked before the reader is touched; nullptr when nothing needs it.
    int (*check)(const Arguments&, std::ostream& err) = nullptr;

    bool Has(Trait t) const { return (traits & t) != 0; }
};

int UsageError(std::ostream& err, std::string message) {
    std::replace(message.begin(), message.end(), '\n', ' ');
    // Messages quote the user's arguments: escaped like everything else shown.
    err << kTool << ToPrintable(message) << " (see 'tarvikctl --help')\n";
    return kExitUsage;
}

bool IsDigits(const std::string& s) {
    return !s.empty() && s.size() <= 4 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int CheckBuzzTime(const Arguments& a, std::ostream& err) {
    if (a.buzzValue != "off" && !IsDigits(a.buzzValue)) {
        return UsageError(err,
                          "buzz-time: expected 'off' or 1 to 4 digits, not '" + a.buzzValue + "'");
    }
    return kExitOk;
}

int CheckAlarm(const Arguments& a, std::ostream& err) {
    if (!IsDigits(a.alarmValue)) {
        return UsageError(err, "alarm: expected 1 to 4 digits, not '" + a.alarmValue + "'");
    }
    return kExitOk;
}

int Set(Invocation& i) {
    const SettingChange& c = i.checked.change;
    if (!ByteValued(SettingOf(c.setting))) {
        return SetAffixes(*i.ctx, i.checked.changes);
    }
    return SetSetting(*i.ctx, c.setting, c.part, c.value);
}

constexpr Subcommand kSubcommands[] = {
    {"list", kOwnReaders,
     [](Invocation& i) {
         const Arguments& a = i.args;
         return List(i.env, {a.ports, a.json, a.probe, std::chrono::milliseconds(a.timeoutMs)},
                     i.out, i.err, *i.checked.terminal, *i.checked.jsonText);
     }},
    {"show", kNeedsReader, [](Invocation& i) { return Show(*i.ctx); }},
    // Each setting of the table: "set format", "set track", "set affixes", ...
    {"set", kNeedsReader, Set},
    {"reset", kNeedsReader, [](Invocation& i) { return Reset(*i.ctx); }},
    {"buzz-time", kNeedsReader | kSerialOnly,
     [](Invocation& i) {
         const std::string& v = i.args.buzzValue;
         return BuzzTime(*i.ctx, v == "off" ? std::string() : v);
     },
     CheckBuzzTime},
    {"alarm", kNeedsReader | kSerialOnly,
     [](Invocation& i) { return Alarm(*i.ctx, i.args.alarmValue); }, CheckAlarm},
    {"watch", kNeedsReader | kListens | kStopEnds,
     [](Invocation& i) { return Watch(*i.ctx, i.args.count, i.args.watch); }},
    {"test", kNeedsReader | kListens | kInTurn,
     [](Invocation& i) { return SwipeTest(*i.ctx, i.args.swipeTest); }},
    {"export", kNeedsReader | kWritesProfile,
     [](Invocation& i) { return Export(*i.ctx, i.args.file); }},
    {"import", kNeedsReader | kReadsProfile,
     [](Invocation& i) { return Import(*i.ctx, i.checked.imported); }},
    {"check", kNeedsReader | kReadsProfile,
     [](Invocation& i) { return CheckProfile(*i.ctx, i.checked.imported); }},
    // With --profile it needs no reader (see RunCommand).
    {"keyboard", kNeedsReader,
     [](Invocation& i) {
         return KeyboardReport(*i.checked.keyboard, i.ctx ? i.ctx->config : ReaderConfig{},
                               i.args.json, *i.checked.terminal, i.out);
     }},
};

const CLI::Validator kOnOff = CLI::IsMember({"on", "off"});

// The words `set` takes for a setting's values, as its help lists them: a switch's
// "on" before "off".
std::vector<std::string> CommandWords(const SettingRow& s) {
    const ValueWords& w = s.names.words;
    if (s.value.kind == SettingKind::Switch) {
        return {w[1], w[0]};
    }
    return std::vector<std::string>(w.begin(), w.begin() + WordCount(w));
}

// A subcommand with one required argument.
CLI::Option* AddWithArgument(CLI::App& parent, const char* name, const char* description,
                             const char* argument, std::string& value) {
    return parent.add_subcommand(name, description)->add_option(argument, value)->required();
}

void AddGlobalOptions(CLI::App& app, Arguments& a) {
    a.portOpt = app.add_option("--port", a.ports, "serial device of the reader (repeatable)")
                    ->type_name("PATH")
                    ->allow_extra_args(false);
    auto* deviceOpt =
        app.add_option("--device", a.devices, "the reader on USB at this hidraw path (repeatable)")
            ->type_name("PATH")
            ->allow_extra_args(false);
    // --usb takes the first reader on USB: naming one as well leaves one of them unused.
    auto* usbOpt = app.add_flag("--usb", a.usb, "use the reader on USB");
    a.portOpt->excludes(usbOpt);
    deviceOpt->excludes(usbOpt);
    app.add_flag("--all", a.all,
                 "run the command on every reader at once: those given with --port and "
                 "--device, or every one found");
    app.add_flag("--json", a.json, "machine-readable output");
    app.add_option("--timeout", a.timeoutMs, "wait at most MS milliseconds for each answer")
        ->type_name("MS")
        ->check(CLI::Range(1, 600000));
    app.add_option("--encoding", a.encoding,
                   "text encoding of the reader's prefixes, suffixes and card data, e.g. "
                   "GB18030 or CP1252 (default: the locale's)")
        ->type_name("NAME");
}

void AddAffixOptions(CLI::App& setAffixes, Arguments& a) {
    for (int k = 1; k <= static_cast<int>(kAffixFieldCount); ++k) {
        const int t = (k + 1) / 2;
        const std::string name =
            "--t" + std::to_string(t) + (IsSuffixField(k) ? "-suffix" : "-prefix");
        a.textOpts[k - 1] = setAffixes.add_option(name, a.texts[k - 1], "text of at most 20 bytes");
        if (IsSuffixField(k)) {
            a.enterOpts[t - 1] = setAffixes
                                     .add_option("--t" + std::to_string(t) + "-enter",
                                                 a.enters[t - 1], "Enter after the suffix")
                                     ->check(kOnOff);
        }
    }
}

void AddSetCommands(CLI::App& app, Arguments& a) {
    auto* set = app.add_subcommand("set", "change one setting and verify it");
    set->require_subcommand(1);
    set->fallthrough();
    for (const SettingRow& s : kSettings) {
        CLI::App* command = set->add_subcommand(s.names.command, s.names.help);
        a.setCommands[static_cast<std::size_t>(s.id)] = command;
        if (!ByteValued(s)) {
            AddAffixOptions(*command, a);
            continue;
        }
        if (s.value.perTrack) {
            command->add_option("TRACK", a.track)
                ->required()
                ->check(CLI::Range(1, static_cast<int>(kTrackCount)));
        }
        command->add_option(s.names.argument, a.value)
            ->required()
            ->check(CLI::IsMember(CommandWords(s)));
    }
}

void DefineCommandLine(CLI::App& app, Arguments& a) {
    app.require_subcommand(1);
    app.fallthrough();
    app.set_version_flag("--version", std::string("tarvikctl ") + TARVIK_VERSION,
                         "print the version and exit");
    AddGlobalOptions(app, a);
    app.add_subcommand("list", "serial ports found, and Tarvik readers on USB")
        ->add_flag("--probe", a.probe, "ask each for its configuration");
    app.add_subcommand("show", "read the configuration and print it");
    AddSetCommands(app, a);
    app.add_subcommand("reset", "restore the factory settings");
    AddWithArgument(app, "buzz-time", "buzzer time: off, or 1-4 digits (serial)", "VALUE",
                    a.buzzValue);
    AddWithArgument(app, "alarm", "alarm: 1-4 digits (serial)", "DIGITS", a.alarmValue);
    auto* watch = app.add_subcommand("watch", "print each swiped card as it arrives");
    watch->add_option("--count", a.count, "stop after N cards")->check(CLI::Range(1, 1000000));
    auto* decodeOpt =
        watch->add_flag("--decode", a.watch.decode, "add the decoded fields, card numbers masked");
    watch->add_flag("--unmask", a.watch.unmask, "with --decode: show full card numbers")
        ->needs(decodeOpt);
    AddSwipeTestCommand(app, a.swipeTest);
    AddWithArgument(app, "export",
                    "write the configuration to a JSON file (with --all: into a directory)", "FILE",
                    a.file);
    AddWithArgument(app, "import", "apply a JSON file and verify it", "FILE", a.file);
    AddWithArgument(app, "check", "compare the reader with a JSON file; changes nothing", "FILE",
                    a.file);
    AddKeyboardCommand(app, a.keyboard);
}

// The subcommand given, found by its path.
const Subcommand* Chosen(CLI::App& app) {
    for (const Subcommand& s : kSubcommands) {
        CLI::App* at = &app;
        std::istringstream names(s.path);
        for (std::string name; names >> name;) {
            at = at->get_subcommand(name);
        }
        if (at->parsed()) {
            return &s;
        }
    }
    return nullptr;
}

// The prefix and suffix texts, taken as typed in the terminal's encoding: a byte that is
// no character there (given with $'\xB0', say) goes as it is.
int CheckAffixes(const Arguments& a, std::ostream& err, Checked& c) {
    std::string problem;
    for (std::size_t i = 0; i < kAffixFieldCount; ++i) {
        if (a.textOpts[i]->count() == 0) {
            continue;
        }
        std::string bytes;
        if (!c.terminal->FromDisplay(a.texts[i], ControlForm::Kept, bytes, problem,
                                     /*escapes=*/false)) {
            return UsageError(err, a.textOpts[i]->get_name() + ": " + problem);
        }
        if (bytes.size() > kAffixMaxText) {
            return UsageError(err, a.textOpts[i]->get_name() + ": text is " +
                                       std::to_string(bytes.size()) +
                                       " bytes, at most 20 are allowed");
        }
        c.changes.texts[i] = bytes;
    }
    for (std::size_t t = 0; t < kTrackCount; ++t) {
        if (a.enterOpts[t]->count() > 0) {
            c.changes.enter[t] = a.enters[t] == "on";
        }
    }
    return kExitOk;
}

int CheckCommand(const Arguments& a, const Subcommand& chosen, std::ostream& err) {
    if (chosen.check != nullptr) {
        if (const int rc = chosen.check(a, err); rc != kExitOk) {
            return rc;
        }
    }
    if (chosen.Has(kSerialOnly) && (a.usb || !a.devices.empty())) {
        return UsageError(err, "buzz-time and alarm work over the serial link only");
    }
    return kExitOk;
}

int CheckReaderCount(const Arguments& a, const Subcommand& chosen, std::ostream& err) {
    const bool own = chosen.Has(kOwnReaders);
    if (!a.all && !own && a.ports.size() + a.devices.size() > 1) {
        return UsageError(err, "several readers given; add --all to run the command on each");
    }
    if (a.all && own) {
        return UsageError(err, "--all is not for list; 'list --probe' asks every reader");
    }
    return kExitOk;
}

int CheckFiles(const Arguments& a, const Subcommand& chosen, std::ostream& err, Checked& c) {
    std::string problem;
    if (chosen.Has(kReadsProfile)) {
        std::string text;
        if (!ReadProfile(a.file, text, problem)) {
            return UsageError(err, problem);
        }
        if (!FromJson(text, a.encoding, c.imported, problem)) {
            err << kTool << ToPrintable(a.file + ": " + problem)
                << "; nothing was written to the reader\n";
            return kExitUsage;
        }
    }
    // With --all the directory is checked, and each reader's file in it, by the batch.
    if (chosen.Has(kWritesProfile) && !a.all && !CheckProfileTarget(a.file, problem)) {
        return UsageError(err, problem);
    }
    return kExitOk;
}

// `set`: which setting was given, which of its bytes, and the value its word names.
void TakeSetting(const Arguments& a, Checked& c) {
    for (const SettingRow& s : kSettings) {
        if (!a.setCommands[static_cast<std::size_t>(s.id)]->parsed()) {
            continue;
        }
        c.change.setting = s.id;
        c.change.part = s.value.perTrack ? static_cast<std::size_t>(a.track - 1) : 0;
        for (std::size_t v = 0; v < WordCount(s.names.words); ++v) {
            if (a.value == s.names.words[v]) {
                c.change.value = static_cast<std::uint8_t>(v);
            }
        }
    }
}

// Everything the user gave is checked before the reader is touched.
int Check(const Arguments& a, const Subcommand& chosen, std::ostream& err, Checked& c) {
    std::string problem;
    c.terminal = TextCodec::Open(a.encoding, "", problem);
    c.jsonText = c.terminal ? TextCodec::Open(a.encoding, "UTF-8", problem) : nullptr;
    if (!c.terminal || !c.jsonText) {
        return UsageError(err, "--encoding: " + problem);
    }
    TakeSetting(a, c);
    int rc = CheckAffixes(a, err, c);
    if (rc == kExitOk) {
        rc = CheckCommand(a, chosen, err);
    }
    if (rc == kExitOk) {
        rc = CheckReaderCount(a, chosen, err);
    }
    if (rc == kExitOk) {
        rc = CheckFiles(a, chosen, err, c);
    }
    return rc;
}

// `--all`: the subcommand on every reader chosen, at once.
int RunOnEach(const Subcommand& chosen, const Invocation& inv, std::ostream& err) {
    const Arguments& a = inv.args;
    BatchRequest request;
    request.choice = {a.ports, a.devices, a.usb, chosen.Has(kSerialOnly)};
    request.timeout = std::chrono::milliseconds(a.timeoutMs);
    request.json = a.json;
    request.watch = chosen.Has(kListens);
    request.inTurn = chosen.Has(kInTurn);
    request.exportDir = chosen.Has(kWritesProfile) ? a.file : std::string();
    request.command = [&chosen, &inv](CommandContext& ctx, std::size_t) {
        Invocation one{inv.args, inv.checked, inv.env, inv.out, inv.err, &ctx};
        return chosen.handler(one);
    };
    return RunOnAll(inv.env, request, inv.out, err, *inv.checked.terminal, *inv.checked.jsonText);
}

int RunWithReader(const Subcommand& chosen, Invocation& inv, std::ostream& err) {
    const Arguments& a = inv.args;
    ConnectOptions options;
    const bool usb = a.usb || !a.devices.empty();
    options.link =
        usb ? LinkChoice::Usb : (a.portOpt->count() > 0 ? LinkChoice::Serial : LinkChoice::Auto);
    options.port = a.ports.empty() ? std::string() : a.ports.front();
    options.device = a.devices.empty() ? std::string() : a.devices.front();
    options.timeout = std::chrono::milliseconds(a.timeoutMs);
    options.serialOnly = chosen.Has(kSerialOnly);
    options.stopEnds = chosen.Has(kStopEnds);
    std::unique_ptr<Session> session;
    ReaderConfig config;
    if (const int rc = Connect(inv.env, options, err, session, config); rc != kExitOk) {
        return options.stopEnds && rc >= kExitStopBase ? kExitOk : rc;
    }
    if (chosen.Has(kSerialOnly) && session->Link().IsUsb()) {
        return UsageError(err, "buzz-time and alarm work over the serial link only");
    }
    CommandContext ctx{*session,
                       config,
                       inv.out,
                       err,
                       a.json,
                       inv.env,
                       *inv.checked.terminal,
                       *inv.checked.jsonText};
    inv.ctx = &ctx;
    const int rc = chosen.handler(inv);
    if (const std::string portProblem = session->Link().TakeError(); !portProblem.empty()) {
        err << kTool << ToPrintable(portProblem) << "\n";
    }
    return rc;
}

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const Environment& env) {
    CLI::App app("Configures and tests the Tarvik card reader.", "tarvikctl");
    Arguments a;
    DefineCommandLine(app, a);
    try {
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::CallForVersion& e) {
        out << e.what() << '\n';
        return kExitOk;
    } catch (const CLI::CallForHelp& e) {
        out << app.help();
        return kExitOk;
    } catch (const CLI::CallForAllHelp& e) {
        out << app.help("", CLI::AppFormatMode::All);
        return kExitOk;
    } catch (const CLI::ParseError& e) {
        return UsageError(err, e.what());
    }
    const Subcommand* chosen = Chosen(app);
    if (chosen == nullptr) {
        return UsageError(err, "a subcommand is required");
    }
    Checked checked;
    if (const int rc = Check(a, *chosen, err, checked); rc != kExitOk) {
        return rc;
    }
    if (KeyboardChosen(a.keyboard)) {
        if (const int rc = CheckKeyboard(a.keyboard, a.encoding, env.input, err, checked.keyboard);
            rc != kExitOk) {
            return rc;
        }
    }
    Invocation inv{a, checked, env, out, err, nullptr};
    if (!chosen->Has(kNeedsReader) || (KeyboardChosen(a.keyboard) && !a.keyboard.profile.empty())) {
        return chosen->handler(inv);
    }
    return a.all ? RunOnEach(*chosen, inv, err) : RunWithReader(*chosen, inv, err);
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const Environment& env) {
    int rc = RunCommand(args, out, err, env);
    // What the command did is not done if its report did not reach the user.
    if (const std::string failure = WriteFailure(out); !failure.empty()) {
        err << kTool << "cannot write to standard output: " << failure << "\n";
        rc = kExitUsage;
    }
    if (!WriteFailure(err).empty()) {
        rc = kExitUsage;
    }
    return rc;
}

}  // namespace tarvik::cli
