// Parser throughput over a stream of valid and invalid frames, beside a plain XOR
// pass over the same bytes: the floor any byte-wise parser has to pay.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "protocol/frame_parser.h"
#include "sim/reader_wire.h"

namespace {

void AppendFrame(std::vector<std::uint8_t>& out, std::uint8_t command,
                 const std::vector<std::uint8_t>& data, bool corrupt) {
    // Frames as the simulated reader sends them.
    std::vector<std::uint8_t> frame = tarvik::sim::wire::ReaderFrame(0x01, command, data);
    if (corrupt) {
        frame[frame.size() - 2] ^= 1;  // the checksum
    }
    out.insert(out.end(), frame.begin(), frame.end());
}

// About 1 MiB: configuration responses, acknowledgements, heartbeats, card data,
// plain card text, frames with bad checksums and random noise.
const std::vector<std::uint8_t>& Stream() {
    static const std::vector<std::uint8_t> stream = [] {
        std::mt19937 rng(1234);
        std::vector<std::uint8_t> out;
        std::vector<std::uint8_t> config(150);
        for (auto& b : config) {
            b = static_cast<std::uint8_t>(rng());
        }
        const std::string card = "%B4111111111111111^DOE/JOHN^29121010000000000000?";
        while (out.size() < (1u << 20)) {
            switch (rng() % 6) {
                case 0:
                    AppendFrame(out, 0, config, false);
                    break;
                case 1:
                    AppendFrame(out, 2, {0}, false);
                    break;
                case 2:
                    AppendFrame(out, 6, {}, false);
                    break;
                case 3:
                    AppendFrame(out, 9, {card.begin(), card.end()}, false);
                    break;
                case 4:
                    AppendFrame(out, 3, {0}, true);
                    break;
                default:
                    for (int i = 0; i < 64; ++i) {
                        out.push_back(static_cast<std::uint8_t>(rng()));
                    }
            }
        }
        return out;
    }();
    return stream;
}

void BM_FrameParser(benchmark::State& state) {
    const auto& bytes = Stream();
    tarvik::FrameParser parser;
    std::size_t frames = 0;
    for (auto _ : state) {
        for (std::uint8_t b : bytes) {
            parser.FeedByte(b);
            if (parser.Record().complete) {
                parser.Record().complete = 0;
                ++frames;
            }
        }
    }
    benchmark::DoNotOptimize(frames);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_FrameParser);

void BM_XorFloor(benchmark::State& state) {
    const auto& bytes = Stream();
    for (auto _ : state) {
        std::uint8_t x = 0;
        for (std::uint8_t b : bytes) {
            x ^= b;
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(x);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_XorFloor);

// Prints the usual table, then the parser's speed as a fraction of the floor.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end()) {
                rates[run.benchmark_name()] = it->second.value;
            }
        }
    }
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double parser = reporter.rates["BM_FrameParser"];
    const double floor = reporter.rates["BM_XorFloor"];
    if (parser > 0 && floor > 0) {
        std::printf(
            "parser: %.1f MB/s, xor floor: %.1f MB/s, parser runs at %.2f of the floor "
            "(%.1fx slower)\n",
            parser / 1e6, floor / 1e6, parser / floor, floor / parser);
    }
    benchmark::Shutdown();
    return 0;
}
