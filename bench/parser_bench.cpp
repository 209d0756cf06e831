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

namespace {

void AppendFrame(std::vector<std::uint8_t>& out, std::uint8_t command,
                 const std::vector<std::uint8_t>& data, bool corrupt) {
    const std::size_t length = data.size() + 5;
    std::vector<std::uint8_t> plain = {static_cast<std::uint8_t>(length >> 8),
                                       static_cast<std::uint8_t>(length), 0x01, 0x00, command};
    plain.insert(plain.end(), data.begin(), data.end());
    std::uint8_t x = 0;
    for (std::size_t i = 2; i < plain.size(); ++i) {
        x ^= plain[i];
    }
    out.push_back(0xAA);
    out.push_back(0xBB);
    for (std::uint8_t b : plain) {
        out.push_back(b);
        if (b == 0xAA) {
            out.push_back(0x00);
        }
    }
    out.push_back(corrupt ? static_cast<std::uint8_t>(x ^ 1) : x);
    out.push_back(0xAB);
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
