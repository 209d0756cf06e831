// The live check must keep up with a reader typing a key every millisecond: each key's
// event records read, turned into text through the layout, and the swipe compared at
// its end. Reported as time per key (items_per_second: keys; 1000 a second to beat).
#include <benchmark/benchmark.h>

#include <string>

#include "keys/layout.h"
#include "keys/live_check.h"
#include "sample_card.h"
#include "sim/keyboard_side.h"

namespace {

using namespace tarvik::keys;

const std::string& kSwipe = tarvik::bench::kSampleSwipe;

void BM_LiveCheckSwipe(benchmark::State& state, const char* name) {
    std::string error;
    auto us = OpenUsLayout(&error);
    auto target = OpenLayout(name, &error);
    if (!us || !target) {
        state.SkipWithError(error.c_str());
        return;
    }
    const auto records = tarvik::sim::KeyboardSide::Records(kSwipe);
    LiveCheck check(*us, *target);
    for (auto _ : state) {
        check.OnEvents(records.data(), records.size());
        benchmark::DoNotOptimize(check.OnSwipe(kSwipe));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * (kSwipe.size() - 1)));
}
BENCHMARK_CAPTURE(BM_LiveCheckSwipe, us, "us")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LiveCheckSwipe, de, "de")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
