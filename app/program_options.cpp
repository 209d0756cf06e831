#include "app/program_options.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#ifndef _WIN32
#include <filesystem>
#include <system_error>
#endif

#include "link/serial_device.h"
#include "text/text_codec.h"

namespace tarvik {

namespace {

#ifdef _WIN32
constexpr char kPortHelp[] =
    "Probe this serial port (COM3) instead of the system's port list (repeatable; probed "
    "in the order given).";
constexpr char kPortName[] = "COMn";
constexpr char kSimulateHelp[] =
    "Start a built-in simulated reader, reachable over USB. Windows has no "
    "pseudo-terminals: it is not reachable over COM, which probes the system's ports or "
    "those given with --port.";
#else
constexpr char kPortHelp[] =
    "Probe this serial device instead of the system's port list (repeatable; probed in "
    "the order given).";
constexpr char kPortName[] = "PATH";
constexpr char kSimulateHelp[] = "Start a built-in simulated reader, reachable over COM and USB.";
#endif

std::string PortProblem(const std::string& port) {
    if (port.empty()) {
        return "'--port' needs a device path.";
    }
#ifndef _WIN32
    std::error_code ec;
    if (!std::filesystem::exists(port, ec)) {
        return "Serial device '" + port + "' does not exist.";
    }
#endif
    // A mistyped name must not have the reader's query written into it.
    if (TerminalPathProblem(port) == ENOTTY) {
        return "'" + port + "' is not a serial port.";
    }
    return std::string();
}

std::string EncodingProblem(const std::string& encoding) {
    if (encoding.empty()) {
        return "'--encoding' needs an encoding name.";
    }
    std::string error;
    if (TextCodec::Open(encoding, "UTF-8", error)) {
        return std::string();
    }
    if (!error.empty() && error[0] >= 'a' && error[0] <= 'z') {
        error[0] = static_cast<char>(error[0] - 'a' + 'A');
    }
    return error + ".";
}

// What is wrong with options that parsed; empty when nothing is.
std::string OptionsProblem(const ProgramCommandLine& options, bool portGiven, bool encodingGiven,
                           const std::string& encoding) {
#ifndef _WIN32
    if (options.simulate && portGiven) {
        return "'--port' and '--simulate' cannot be combined: the simulated reader brings its "
               "own port.";
    }
#else
    (void)portGiven;
#endif
    if (encodingGiven) {
        const std::string problem = EncodingProblem(encoding);
        if (!problem.empty()) {
            return problem;
        }
    }
    for (const std::string& port : options.ports) {
        const std::string problem = PortProblem(port);
        if (!problem.empty()) {
            return problem;
        }
    }
    return std::string();
}

}  // namespace

ProgramCommandLine ParseProgramArguments(const std::vector<std::string>& arguments) {
    CLI::App app("Configuration and test tool for the Tarvik magnetic-stripe card reader.",
                 kProgramName);
    app.set_version_flag("-v,--version", std::string(kProgramName) + " " + kProgramVersion);
    app.get_formatter()->column_width(24);
    std::vector<std::string> ports;
    bool simulate = false;
    std::string encoding;
    CLI::Option* portOption = app.add_option("--port", ports, kPortHelp)
                                  ->type_name(kPortName)
                                  ->allow_extra_args(false)
                                  ->take_all();
    app.add_flag("--simulate", simulate, kSimulateHelp);
    CLI::Option* encodingOption =
        app.add_option("--encoding", encoding,
                       "Text encoding of the reader's prefixes, suffixes and card data, e.g. "
                       "GB18030 or CP1252 (default: the locale's).")
            ->type_name("NAME");

    ProgramCommandLine result;
    auto fail = [&result](const std::string& message) {
        result.action = ProgramCommandLine::Action::Error;
        result.text = message + "\nTry '--help' for more information.\n";
        return result;
    };

    std::vector<std::string> args(arguments.rbegin(), arguments.rend());
    if (!args.empty()) {
        args.pop_back();  // the program's name
    }
    try {
        app.parse(args);
    } catch (const CLI::CallForHelp&) {
        result.action = ProgramCommandLine::Action::Help;
        result.text = app.help();
        return result;
    } catch (const CLI::CallForVersion&) {
        result.action = ProgramCommandLine::Action::Version;
        result.text = std::string(kProgramName) + " " + kProgramVersion + "\n";
        return result;
    } catch (const CLI::ParseError& e) {
        return fail(e.what());
    }

    result.simulate = simulate;
    result.ports = ports;
    const std::string problem =
        OptionsProblem(result, portOption->count() > 0, encodingOption->count() > 0, encoding);
    if (!problem.empty()) {
        return fail(problem);
    }
    result.encoding = encoding;
    return result;
}

std::string OneOptionPerLine(const std::string& help) {
    std::string out;
    std::size_t start = 0;
    while (start < help.size()) {
        std::size_t end = help.find('\n', start);
        if (end == std::string::npos) {
            end = help.size();
        }
        const std::string line = help.substr(start, end - start);
        start = end + 1;
        // "  --port PATH      Probe ..." : an indented option, a run of blanks, its text.
        const std::size_t first = line.find_first_not_of(' ');
        const std::size_t gap =
            first == std::string::npos ? std::string::npos : line.find("  ", first);
        const std::size_t text =
            gap == std::string::npos ? std::string::npos : line.find_first_not_of(' ', gap);
        if (first != 0 && first != std::string::npos && line[first] == '-' &&
            text != std::string::npos) {
            out += line.substr(first, gap - first) + "\n    " + line.substr(text) + "\n";
        } else if (first != std::string::npos && first >= 8 && !out.empty()) {
            // A description's continuation: under the description.
            out += "    " + line.substr(first) + "\n";
        } else {
            out += line + "\n";
        }
    }
    return out;
}

}  // namespace tarvik
