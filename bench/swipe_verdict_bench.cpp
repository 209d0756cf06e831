// Judging a swipe must keep up with the receive side: 9600 baud 8N1 is 960 bytes a
// second, and the figure to beat is 100 times that (bytes_per_second >= 96k).
#include <benchmark/benchmark.h>

#include <string>

#include "card/swipe_verdict.h"
#include "sample_card.h"

namespace {

using tarvik::card::JudgeSwipe;
using tarvik::card::SwipeExpectation;

const std::string& kCard = tarvik::bench::kSampleSwipe;

void Judge(benchmark::State& state, const std::string& text, const SwipeExpectation& expect) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(JudgeSwipe(text, expect));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_JudgeBankSwipe(benchmark::State& state) {
    SwipeExpectation e;
    e.enabled = {{true, true, false}};
    e.enterAfter = true;
    Judge(state, kCard, e);
}
BENCHMARK(BM_JudgeBankSwipe);

// Every track with a prefix and a suffix with Enter, one of them wrong.
void BM_JudgeSwipeWithAffixes(benchmark::State& state) {
    SwipeExpectation e;
    e.affixes.prefix = {{"<T1>", "<T2>", "<T3>"}};
    e.affixes.suffix = {{"</T1>\r\n", "</T2>\r\n", "</T3>\r\n"}};
    Judge(state,
          "<T1>%B4111111111111111^DOE/JOHN^2912101?</T1>\r\n<T2>;4111111111111111=2912101?"
          "</T2>\r\n<TX>;0123456789=0123456789?</T3>\r\n",
          e);
}
BENCHMARK(BM_JudgeSwipeWithAffixes);

// A line of noise the size of a long swipe, with no track in it.
void BM_JudgeNoise(benchmark::State& state) {
    std::string noise;
    for (int i = 0; i < 512; ++i) {
        noise += static_cast<char>((i * 37) & 0xFF);
    }
    Judge(state, noise, SwipeExpectation{});
}
BENCHMARK(BM_JudgeNoise);

// The longest text judged, one track that never ends, printable affixes on every track:
// each of its bytes is tried as the place where a suffix begins.
void BM_JudgeEndlessTrackWithAffixes(benchmark::State& state) {
    SwipeExpectation e;
    e.affixes.prefix = {{"T1:", "T2:", "T3:"}};
    e.affixes.suffix = {{"E1", "END", "E3"}};
    std::string text = "T1:%B";
    while (text.size() < tarvik::card::kMaxSwipeBytes) {
        text += "ENDT3:E1";
    }
    Judge(state, text, e);
}
BENCHMARK(BM_JudgeEndlessTrackWithAffixes);

}  // namespace

BENCHMARK_MAIN();
