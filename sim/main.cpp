// tarvik-sim: the simulated reader on a pseudo-terminal, steered from stdin.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <utility>

#include "sim/keyboard_side.h"
#include "sim/pty_reader.h"
#include "sim/test_card.h"
#include "tarvik_version.h"

namespace {

constexpr const char* kCommands = R"(Commands on stdin, one per line:
  swipe TEXT            swipe a card; its text follows as plain bytes
  swipe-framed TEXT     swipe a card; its text follows as a card-data frame
                        TEXT holds up to three tracks: %...? ;...? ;...? (or +...?)
  silent on|off         answer nothing at all
  silent-probe on|off   leave only the read-configuration query unanswered
  silent-heartbeat on|off
                        leave only heartbeats unanswered
  nak on|off            answer settings commands with failure
  lying-reset on|off    acknowledge a reset but keep the settings
  echo on|off           hand back every byte the host sends, before the answers
  flood SECONDS         swipe cards without a pause for SECONDS (no commands meanwhile)
  garbage on|off        send stray bytes before every frame
  split N               send in chunks of N bytes (0: whole messages)
  delay MS              pause MS milliseconds before every chunk
  faults PCT [tracks 1,2,3] [kinds missing,sentinel,character] [seed N]
                        spoil PCT % of the swipes on each chosen track (as the
                        options do; counts start afresh); "faults off" stops
  faults                print how many tracks were spoiled, by kind
  config                print the reader's configuration
  quit                  stop (so do end of input, SIGINT and SIGTERM))";

bool ParseOnOff(const std::string& arg, bool& on) {
    if (arg == "on" || arg == "off") {
        on = arg == "on";
        return true;
    }
    return false;
}

bool ParseNumber(const std::string& arg, long& value) {
    if (arg.empty() || arg.size() > 9 || arg.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = std::stol(arg);
    return true;
}

// The keyboard interface, when --keyboard gives it a path; null otherwise.
tarvik::sim::KeyboardSide* g_keyboard = nullptr;

using tarvik::sim::PtyReader;
using tarvik::sim::ReaderModel;

// A line of stdin: its first word and the rest.
struct Command {
    std::string word;
    std::string arg;
};

Command ParseCommand(const std::string& line) {
    const std::size_t space = line.find(' ');
    return {line.substr(0, space),
            space == std::string::npos ? std::string() : line.substr(space + 1)};
}

// The reader sends the card as it would, and the keyboard interface types it.
void Swipe(PtyReader& reader, const std::string& text, bool framed) {
    std::string typed;
    reader.WithModel([&](ReaderModel& m) {
        typed = m.FormatSwipe(text);
        m.Swipe(text, framed);
    });
    if (g_keyboard != nullptr) {
        g_keyboard->Type(typed);
    }
}

// Turning one kind of silence off leaves another kind alone.
void SetSilence(PtyReader& reader, tarvik::sim::Silence mode, bool on) {
    reader.WithModel([&](ReaderModel& m) {
        if (on) {
            m.SetSilence(mode);
        } else if (m.SilenceMode() == mode) {
            m.SetSilence(tarvik::sim::Silence::None);
        }
    });
}

// "WORD on|off"; false when the command is no switch or its argument is neither.
bool RunSwitch(PtyReader& reader, const Command& c) {
    using tarvik::sim::Silence;
    using Setter = void (ReaderModel::*)(bool);
    static const std::pair<const char*, Silence> kSilences[] = {
        {"silent", Silence::All},
        {"silent-probe", Silence::ReadConfig},
        {"silent-heartbeat", Silence::Heartbeat}};
    static const std::pair<const char*, Setter> kSwitches[] = {
        {"nak", &ReaderModel::SetNak},
        {"lying-reset", &ReaderModel::SetLyingReset},
        {"echo", &ReaderModel::SetEcho},
        {"garbage", &ReaderModel::SetGarbage}};
    bool on = false;
    if (!ParseOnOff(c.arg, on)) {
        return false;
    }
    for (const auto& [word, mode] : kSilences) {
        if (c.word == word) {
            SetSilence(reader, mode, on);
            return true;
        }
    }
    for (const auto& [word, set] : kSwitches) {
        if (c.word == word) {
            reader.WithModel([&, set = set](ReaderModel& m) { (m.*set)(on); });
            return true;
        }
    }
    return false;
}

// As fast as the terminal takes them, with little waiting here.
void Flood(PtyReader& reader, long seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (reader.PendingBytes() < 65536) {
            reader.WithModel([](ReaderModel& m) { m.Swipe(tarvik::sim::kTestCard, false); });
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

// "flood", "split" and "delay" with their number; false for any other command.
bool RunCounted(PtyReader& reader, const Command& c) {
    long n = 0;
    if (!ParseNumber(c.arg, n)) {
        return false;
    }
    if (c.word == "flood") {
        Flood(reader, n);
    } else if (c.word == "split") {
        reader.WithModel([&](ReaderModel& m) { m.SetSplit(static_cast<std::size_t>(n)); });
    } else if (c.word == "delay") {
        reader.WithModel([&](ReaderModel& m) { m.SetSendDelayMs(static_cast<int>(n)); });
    } else {
        return false;
    }
    return true;
}

// Bare, the counts so far; else a new plan.
void RunFaults(PtyReader& reader, const std::string& arg) {
    tarvik::sim::SwipeFaultPlan plan;
    std::string why;
    if (arg.empty()) {
        std::cout << reader.WithModel([](ReaderModel& m) {
            return m.SwipeFaultCounts().Describe();
        }) << std::flush;
    } else if (tarvik::sim::ParseFaultPlan(arg, plan, &why)) {
        reader.WithModel([&](ReaderModel& m) { m.SetSwipeFaults(plan); });
    } else {
        std::cerr << "tarvik-sim: faults: " << why << ", ignored" << std::endl;
    }
}

// Returns false when the simulator is to stop. Card text is never echoed anywhere.
bool RunCommand(PtyReader& reader, const std::string& line) {
    const Command c = ParseCommand(line);
    if (c.word.empty()) {
        return true;
    }
    if (c.word == "quit") {
        return false;
    }
    if (c.word == "swipe" || c.word == "swipe-framed") {
        Swipe(reader, c.arg, c.word == "swipe-framed");
        return true;
    }
    if (RunSwitch(reader, c) || RunCounted(reader, c)) {
        return true;
    }
    if (c.word == "faults") {
        RunFaults(reader, c.arg);
    } else if (c.word == "config" && c.arg.empty()) {
        std::cout << reader.WithModel([](ReaderModel& m) { return m.Describe(); }) << std::flush;
    } else {
        std::cerr << "tarvik-sim: unknown command or bad argument, ignored (see --help)"
                  << std::endl;
    }
    return true;
}

// Cuts what stdin brings into command lines and runs them. No command is anywhere near
// kMaxLine long; a longer line is dropped whole.
class CommandLines {
  public:
    // False once a command says stop.
    bool Feed(tarvik::sim::PtyReader& reader, const char* bytes, std::size_t size) {
        m_pending.append(bytes, size);
        bool running = true;
        std::size_t eol;
        while (running && (eol = m_pending.find('\n')) != std::string::npos) {
            std::string line = m_pending.substr(0, eol);
            m_pending.erase(0, eol + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (m_discarding) {
                m_discarding = false;
                continue;
            }
            running = RunCommand(reader, line);
        }
        if (m_pending.size() > kMaxLine) {
            if (!m_discarding) {
                std::cerr << "tarvik-sim: command line too long, ignored\n";
            }
            m_discarding = true;
            m_pending.clear();
        }
        return running;
    }

    // At the end of input: a last line without its newline.
    void Finish(tarvik::sim::PtyReader& reader) {
        if (!m_pending.empty() && !m_discarding) {
            RunCommand(reader, m_pending);
        }
    }

  private:
    static constexpr std::size_t kMaxLine = 64 * 1024;
    std::string m_pending;
    bool m_discarding = false;
};

struct Options {
    std::string linkPath;
    int baud = 0;
    std::uint32_t chunkSeed = 0;
    tarvik::sim::SwipeFaultPlan faults;
    std::string keyboard;
    int keyDropRate = 0;
};

void DescribeOptions(CLI::App& app, Options& options) {
    app.footer(kCommands);
    app.add_option("--link-path", options.linkPath,
                   "also make PATH a symbolic link to the terminal")
        ->option_text("PATH");
    app.add_option("--baud", options.baud,
                   "send no faster than a serial line at this speed (9600: a real line)")
        ->option_text("RATE")
        ->check(CLI::Range(0, tarvik::sim::PtyReader::kMaxBaud));
    app.add_option("--random-chunks", options.chunkSeed,
                   "cut what is sent into writes of random size, chosen from SEED (0: off)")
        ->option_text("SEED");

    auto& plan = options.faults;
    app.add_option("--fault-rate", plan.percent,
                   "spoil PCT % of the swipes on each chosen track: exactly that many in "
                   "every 100 (0: none)")
        ->option_text("PCT")
        ->check(CLI::Range(0, 100));
    app.add_option_function<std::string>(
           "--fault-tracks",
           [&plan](const std::string& v) {
               if (!tarvik::sim::ParseFaultTracks(v, plan.tracks)) {
                   throw CLI::ValidationError("--fault-tracks", "tracks are 1, 2 or 3, as 1,3");
               }
           },
           "the tracks that may go bad (default: all)")
        ->option_text("LIST");
    app.add_option_function<std::string>(
           "--fault-kinds",
           [&plan](const std::string& v) {
               if (!tarvik::sim::ParseFaultKinds(v, plan.kinds)) {
                   throw CLI::ValidationError("--fault-kinds",
                                              "kinds are missing, sentinel, character");
               }
           },
           "what goes wrong, chosen at random among: missing (the track is not sent), "
           "sentinel (its end sentinel is lost), character (one data character becomes a "
           "lowercase letter); default: all")
        ->option_text("LIST");
    app.add_option("--fault-seed", plan.seed,
                   "which swipes go bad and how (the same seed, the same faults)")
        ->option_text("SEED");
    app.add_option("--keyboard", options.keyboard,
                   "also type each swipe as a US keyboard's key events (the kernel's input "
                   "event records), appended to PATH")
        ->option_text("PATH");
    app.add_option("--key-drop-rate", options.keyDropRate,
                   "with --keyboard: drop PCT % of the keys, chosen from the fault seed")
        ->option_text("PCT")
        ->check(CLI::Range(0, 100));
}

// SIGINT and SIGTERM are taken from a descriptor, not by a handler: blocked here,
// before any thread exists, they stay pending until the command loop reads them, so
// one that arrives at any moment (even before the loop starts) is never lost.
// -1 (and a message) when that cannot be set up.
int TakeStopSignals() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    const int signalFd = pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr) == 0
                             ? signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK)
                             : -1;
    if (signalFd < 0) {
        std::perror("tarvik-sim: signalfd");
    }
    return signalFd;
}

// Runs the commands from stdin until quit, the end of input or a stop signal.
void ServeCommands(tarvik::sim::PtyReader& reader, int signalFd) {
    CommandLines lines;
    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signalFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents & POLLIN) {
            return;
        }
        if (fds[0].revents & POLLNVAL) {
            return;  // no stdin at all: as at its end
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[1024];
            const ssize_t got = read(STDIN_FILENO, buf, sizeof buf);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                lines.Finish(reader);
                return;
            }
            if (!lines.Feed(reader, buf, static_cast<std::size_t>(got))) {
                return;
            }
        }
    }
}

// Help and version end with 0, a usage error with 2 as in the other programs; -1 goes on.
int ParseArguments(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    // Named here: the usage line would otherwise show the path it was started by.
    CLI::App app(
        "Simulated Tarvik card reader on a pseudo-terminal.\n"
        "Prints the terminal's path as the first line, then reads commands.",
        "tarvik-sim");
    app.set_version_flag("--version", "tarvik-sim " TARVIK_VERSION, "print the version and exit");
    Options options;
    DescribeOptions(app, options);
    const int parsed = ParseArguments(app, argc, argv);
    if (parsed >= 0) {
        return parsed;
    }

    // Started with stdin closed: its number must not go to the terminal or the
    // signal descriptor, which the command loop would then read as commands.
    if (fcntl(STDIN_FILENO, F_GETFD) < 0 && open("/dev/null", O_RDONLY) != STDIN_FILENO) {
        return 1;
    }
    const int signalFd = TakeStopSignals();
    if (signalFd < 0) {
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);

    std::string error;
    auto reader = tarvik::sim::PtyReader::Create(&error);
    if (!reader) {
        std::cerr << "tarvik-sim: " << error << std::endl;
        return 1;
    }
    reader->SetLineShape({options.baud, options.chunkSeed});
    reader->WithModel([&](tarvik::sim::ReaderModel& m) { m.SetSwipeFaults(options.faults); });
    // The keyboard first: a start that fails there leaves no link behind.
    tarvik::sim::KeyboardSide keyboard;
    if (!options.keyboard.empty()) {
        if (!keyboard.Open(options.keyboard, &error)) {
            std::cerr << "tarvik-sim: --keyboard: " << error << std::endl;
            return 1;
        }
        keyboard.SetDropRate(options.keyDropRate, options.faults.seed);
        g_keyboard = &keyboard;
    }
    if (!options.linkPath.empty() &&
        symlink(reader->SlavePath().c_str(), options.linkPath.c_str()) != 0) {
        std::perror("tarvik-sim: --link-path");
        return 1;
    }
    std::cout << reader->SlavePath() << std::endl;

    ServeCommands(*reader, signalFd);
    g_keyboard = nullptr;

    reader->Stop();
    if (!options.linkPath.empty()) {
        unlink(options.linkPath.c_str());
    }
    return 0;
}
