// Provisioning several readers at once: `tarvikctl --all import` against simulated
// readers on pseudo-terminals that send at about the pace of a 9600-baud line (two
// bytes every 2 ms; the line itself takes 1.04 ms a byte). The figure to read
// is the time for six readers against the time for one; six one after another are
// shown beside it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/config_json.h"
#include "cli/environment.h"
#include "cli/run.h"
#include "link/platform_links.h"
#include "protocol/affix.h"
#include "sim/pty_reader.h"
#include "text/text_codec.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace tarvik;

// Discards what the tool prints.
class NullBuf : public std::streambuf {
  protected:
    int_type overflow(int_type ch) override { return traits_type::not_eof(ch); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

std::string WriteProfile() {
    ReaderConfig c;
    c.cardFormat = 1;
    c.tracks = {1, 1, 0};
    EncodeAffixField(c.affixes, 1, "%", false);
    EncodeAffixField(c.affixes, 2, "\\ETX", true);
    std::string error;
    const auto codec = TextCodec::Open("UTF-8", "UTF-8", error);
    char path[] = "/tmp/tarvik-batch-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) {
        close(fd);
    }
    std::ofstream(path) << cli::ToJson(c, *codec).dump(2) << "\n";
    return path;
}

void Import(benchmark::State& state, bool together) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<std::unique_ptr<sim::PtyReader>> readers;
    for (std::size_t i = 0; i < count; ++i) {
        readers.push_back(sim::PtyReader::Create());
        if (!readers.back()) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        readers.back()->WithModel([](sim::ReaderModel& m) {
            // Two bytes every 2 ms: the front's pauses are whole milliseconds and
            // one shorter than that is no pause at all.
            m.SetSplit(2);
            m.SetSendDelayMs(2);
        });
    }
    const std::string profile = WriteProfile();
    cli::Environment env;
    env.makeSerial = [](SerialOwner owner) { return MakeSerialPort(std::move(owner)); };
    NullBuf null;
    std::ostream out(&null);
    for (auto _ : state) {
        const auto start = Clock::now();
        int rc = 0;
        if (together) {
            std::vector<std::string> args = {"--all"};
            for (const auto& r : readers) {
                args.insert(args.end(), {"--port", r->SlavePath()});
            }
            args.insert(args.end(), {"import", profile});
            rc = cli::Run(args, out, out, env);
        } else {
            for (const auto& r : readers) {
                rc |= cli::Run({"--port", r->SlavePath(), "import", profile}, out, out, env);
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (rc != 0) {
            state.SkipWithError("import failed");
            break;
        }
    }
    std::remove(profile.c_str());
}

}  // namespace

BENCHMARK_CAPTURE(Import, all_at_once, true)
    ->Arg(1)
    ->Arg(6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(Import, one_after_another, false)
    ->Arg(6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK_MAIN();
