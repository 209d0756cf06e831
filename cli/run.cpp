#include "cli/run.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <sstream>

#include <CLI/CLI.hpp>

#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/config_model.h"
#include "cli/connect.h"
#include "cli/profile_file.h"
#include "cli/reader_list.h"
#include "text/text_codec.h"

namespace tarvik::cli {

namespace {

constexpr char kTool[] = "tarvikctl: ";

int UsageError(std::ostream& err, std::string message) {
    std::replace(message.begin(), message.end(), '\n', ' ');
    err << kTool << message << " (see 'tarvikctl --help')\n";
    return kExitUsage;
}

bool IsDigits(const std::string& s) {
    return !s.empty() && s.size() <= 4 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

const CLI::Validator kOnOff = CLI::IsMember({"on", "off"});

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const Environment& env) {
    CLI::App app("Configures and tests the Tarvik card reader.", "tarvikctl");
    app.require_subcommand(1);
    app.fallthrough();
    app.set_version_flag("--version", std::string("tarvikctl ") + TARVIK_VERSION,
                         "print the version and exit");

    std::vector<std::string> ports;
    std::vector<std::string> devices;
    bool usb = false;
    bool all = false;
    bool json = false;
    int timeoutMs = 1000;
    auto* portOpt = app.add_option("--port", ports, "serial device of the reader (repeatable)")
                        ->allow_extra_args(false);
    app.add_option("--device", devices, "the reader on USB at this hidraw path (repeatable)")
        ->allow_extra_args(false);
    auto* usbOpt = app.add_flag("--usb", usb, "use the reader on USB");
    portOpt->excludes(usbOpt);
    app.add_flag("--all", all,
                 "run the command on every reader at once: those given with --port and "
                 "--device, or every one found");
    app.add_flag("--json", json, "machine-readable output");
    app.add_option("--timeout", timeoutMs, "wait at most MS milliseconds for each answer")
        ->check(CLI::Range(1, 600000));
    std::string encoding;
    app.add_option("--encoding", encoding,
                   "text encoding of the reader's prefixes, suffixes and card data, e.g. "
                   "GB18030 or CP1252 (default: the locale's)");

    auto* list = app.add_subcommand("list", "serial ports found, and Tarvik readers on USB");
    bool probe = false;
    list->add_flag("--probe", probe, "ask each for its configuration");
    auto* show = app.add_subcommand("show", "read the configuration and print it");

    auto* set = app.add_subcommand("set", "change one setting and verify it");
    set->require_subcommand(1);
    set->fallthrough();
    std::string format;
    auto* setFormat = set->add_subcommand("format", "card format");
    setFormat->add_option("FORMAT", format)
        ->required()
        ->check(CLI::IsMember({"iso", "aamva", "cadmv"}));
    std::string onOff;
    auto* setBuzzer = set->add_subcommand("buzzer", "buzzer on or off");
    setBuzzer->add_option("STATE", onOff)->required()->check(kOnOff);
    int track = 0;
    std::string trackState;
    auto* setTrack = set->add_subcommand("track", "enable or disable one track");
    setTrack->add_option("TRACK", track)->required()->check(CLI::Range(1, 3));
    setTrack->add_option("STATE", trackState)
        ->required()
        ->check(CLI::IsMember({"enable", "disable"}));
    auto* setSwipe = set->add_subcommand("swipe-enter", "Enter after the swiped data");
    setSwipe->add_option("STATE", onOff)->required()->check(kOnOff);
    auto* setAffixes = set->add_subcommand("affixes", "prefixes, suffixes and their Enter");
    std::array<std::string, kAffixFieldCount> texts;
    std::array<CLI::Option*, kAffixFieldCount> textOpts{};
    std::array<std::string, 3> enters;
    std::array<CLI::Option*, 3> enterOpts{};
    for (int k = 1; k <= static_cast<int>(kAffixFieldCount); ++k) {
        const int t = (k + 1) / 2;
        const std::string name =
            "--t" + std::to_string(t) + (IsSuffixField(k) ? "-suffix" : "-prefix");
        textOpts[k - 1] = setAffixes->add_option(name, texts[k - 1], "text of at most 20 bytes");
        if (IsSuffixField(k)) {
            enterOpts[t - 1] = setAffixes
                                   ->add_option("--t" + std::to_string(t) + "-enter", enters[t - 1],
                                                "Enter after the suffix")
                                   ->check(kOnOff);
        }
    }

    auto* reset = app.add_subcommand("reset", "restore the factory settings");
    std::string buzzValue;
    auto* buzz = app.add_subcommand("buzz-time", "buzzer time: off, or 1-4 digits (serial)");
    buzz->add_option("VALUE", buzzValue)->required();
    std::string alarmValue;
    auto* alarm = app.add_subcommand("alarm", "alarm: 1-4 digits (serial)");
    alarm->add_option("DIGITS", alarmValue)->required();
    int count = 0;
    auto* watch = app.add_subcommand("watch", "print each swiped card as it arrives");
    watch->add_option("--count", count, "stop after N cards")->check(CLI::Range(1, 1000000));
    WatchOptions watchOptions;
    auto* decodeOpt = watch->add_flag("--decode", watchOptions.decode,
                                      "add the decoded fields, card numbers masked");
    watch->add_flag("--unmask", watchOptions.unmask, "with --decode: show full card numbers")
        ->needs(decodeOpt);
    std::string file;
    auto* exportCmd = app.add_subcommand(
        "export", "write the configuration to a JSON file (with --all: into a directory)");
    exportCmd->add_option("FILE", file)->required();
    auto* importCmd = app.add_subcommand("import", "apply a JSON file and verify it");
    importCmd->add_option("FILE", file)->required();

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

    // Everything the user gave is checked before the reader is touched.
    std::string problem;
    const std::unique_ptr<TextCodec> terminal = TextCodec::Open(encoding, "", problem);
    const std::unique_ptr<TextCodec> jsonText =
        terminal ? TextCodec::Open(encoding, "UTF-8", problem) : nullptr;
    if (!terminal || !jsonText) {
        return UsageError(err, "--encoding: " + problem);
    }
    AffixChanges changes;
    for (std::size_t i = 0; i < kAffixFieldCount; ++i) {
        if (textOpts[i]->count() > 0) {
            // Taken as typed, in the terminal's encoding; a byte that is no character
            // there (given with $'\xB0', say) goes as it is.
            std::string bytes;
            if (!terminal->FromDisplay(texts[i], ControlForm::Kept, bytes, problem,
                                       /*escapes=*/false)) {
                return UsageError(err, textOpts[i]->get_name() + ": " + problem);
            }
            if (bytes.size() > kAffixMaxText) {
                return UsageError(err, textOpts[i]->get_name() + ": text is " +
                                           std::to_string(bytes.size()) +
                                           " bytes, at most 20 are allowed");
            }
            changes.texts[i] = bytes;
        }
    }
    for (std::size_t t = 0; t < 3; ++t) {
        if (enterOpts[t]->count() > 0) {
            changes.enter[t] = enters[t] == "on";
        }
    }
    const bool serialOnly = buzz->parsed() || alarm->parsed();
    if (buzz->parsed() && buzzValue != "off" && !IsDigits(buzzValue)) {
        return UsageError(err,
                          "buzz-time: expected 'off' or 1 to 4 digits, not '" + buzzValue + "'");
    }
    if (alarm->parsed() && !IsDigits(alarmValue)) {
        return UsageError(err, "alarm: expected 1 to 4 digits, not '" + alarmValue + "'");
    }
    if (serialOnly && (usb || !devices.empty())) {
        return UsageError(err, "buzz-time and alarm work over the serial link only");
    }
    if (!all && !list->parsed() && ports.size() + devices.size() > 1) {
        return UsageError(err, "several readers given; add --all to run the command on each");
    }
    if (all && list->parsed()) {
        return UsageError(err, "--all is not for list; 'list --probe' asks every reader");
    }
    ReaderConfig imported;
    if (importCmd->parsed()) {
        std::string text;
        if (!ReadProfile(file, text, problem)) {
            return UsageError(err, problem);
        }
        if (!FromJson(text, encoding, imported, problem)) {
            err << kTool << file << ": " << problem << "; nothing was written to the reader\n";
            return kExitUsage;
        }
    }
    // With --all the directory is checked, and each reader's file in it, by the batch.
    if (exportCmd->parsed() && !all && !CheckProfileTarget(file, problem)) {
        return UsageError(err, problem);
    }

    const std::chrono::milliseconds timeout(timeoutMs);
    if (list->parsed()) {
        return List(env, {ports, json, probe, timeout}, out, *terminal, *jsonText);
    }

    auto command = [&](CommandContext& ctx, std::size_t) {
        int rc = kExitOk;
        if (show->parsed()) {
            rc = Show(ctx);
        } else if (setFormat->parsed()) {
            const CardFormat f = format == "iso"     ? CardFormat::Iso
                                 : format == "aamva" ? CardFormat::Aamva
                                                     : CardFormat::Cadmv;
            rc = SetFormat(ctx, f);
        } else if (setBuzzer->parsed()) {
            rc = SetBuzzer(ctx, onOff == "on");
        } else if (setTrack->parsed()) {
            rc = SetTrack(ctx, track, trackState == "enable");
        } else if (setSwipe->parsed()) {
            rc = SetSwipeEnter(ctx, onOff == "on");
        } else if (setAffixes->parsed()) {
            rc = SetAffixes(ctx, changes);
        } else if (reset->parsed()) {
            rc = Reset(ctx);
        } else if (buzz->parsed()) {
            rc = BuzzTime(ctx, buzzValue == "off" ? std::string() : buzzValue);
        } else if (alarm->parsed()) {
            rc = Alarm(ctx, alarmValue);
        } else if (watch->parsed()) {
            rc = Watch(ctx, count, watchOptions);
        } else if (exportCmd->parsed()) {
            rc = Export(ctx, file);
        } else if (importCmd->parsed()) {
            rc = Import(ctx, imported);
        }
        return rc;
    };

    if (all) {
        BatchRequest request;
        request.choice = {ports, devices, usb, serialOnly};
        request.timeout = timeout;
        request.json = json;
        request.watch = watch->parsed();
        request.exportDir = exportCmd->parsed() ? file : std::string();
        request.command = command;
        return RunOnAll(env, request, out, err, *terminal, *jsonText);
    }

    ConnectOptions options;
    options.link = usb || !devices.empty()
                       ? LinkChoice::Usb
                       : (portOpt->count() > 0 ? LinkChoice::Serial : LinkChoice::Auto);
    options.port = ports.empty() ? std::string() : ports.front();
    options.device = devices.empty() ? std::string() : devices.front();
    options.timeout = timeout;
    options.serialOnly = serialOnly;
    std::unique_ptr<Session> session;
    ReaderConfig config;
    if (const int rc = Connect(env, options, err, session, config); rc != kExitOk) {
        return rc;
    }
    if (serialOnly && session->Link().IsUsb()) {
        return UsageError(err, "buzz-time and alarm work over the serial link only");
    }

    CommandContext ctx{*session, config, out, err, json, env, *terminal, *jsonText};
    const int rc = command(ctx, 0);
    if (const std::string portProblem = session->Link().TakeError(); !portProblem.empty()) {
        err << kTool << portProblem << "\n";
    }
    return rc;
}

}  // namespace tarvik::cli
