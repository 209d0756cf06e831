// The layout check of one configuration, as tarvikctl keyboard and the Swipe test
// window run it: open the US layout and the chosen one from the system's data, check
// every character the configuration can send and type a sample card. The figure to
// beat is 50 ms a check.
#include <benchmark/benchmark.h>

#include <string>

#include "keys/layout.h"
#include "keys/layout_check.h"
#include "sample_card.h"

namespace {

using namespace tarvik::keys;

const std::string& kCard = tarvik::bench::kSampleSwipe;

void CheckConfiguration(benchmark::State& state, const char* name) {
    ReaderOutput out;
    out.tracks = {true, true, true};
    out.affixes = {"[", "]\r\n", "", "", "", ""};
    out.enter = true;
    for (auto _ : state) {
        std::string error;
        auto us = OpenUsLayout(&error);
        auto target = OpenLayout(name, &error);
        if (!us || !target) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(CheckCharacters(*us, *target, CharactersSent(out)));
        benchmark::DoNotOptimize(TypedText(*us, *target, kCard, ""));
    }
}

void BM_CheckConfigurationFr(benchmark::State& state) {
    CheckConfiguration(state, "fr");
}
void BM_CheckConfigurationDe(benchmark::State& state) {
    CheckConfiguration(state, "de");
}
BENCHMARK(BM_CheckConfigurationFr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckConfigurationDe)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
