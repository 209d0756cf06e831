// What masking costs per card: the library on a swipe's text, and one card printed by
// `watch --decode`, in UTF-8 and in a double-byte code page.
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>

#include "card/masking.h"
#include "card/swipe.h"
#include "cli/card_output.h"
#include "sample_card.h"
#include "text/text_codec.h"

namespace {

const std::string& kCard = tarvik::bench::kSampleSwipe;

void BM_MaskCard(benchmark::State& state) {
    for (auto _ : state) {
        const tarvik::card::Masker masker(tarvik::card::DecodeSwipe(kCard), kCard);
        benchmark::DoNotOptimize(masker.Apply(kCard));
    }
}
BENCHMARK(BM_MaskCard);

void PrintCard(benchmark::State& state, const char* encoding, const std::string& text) {
    std::string error;
    const auto codec = tarvik::TextCodec::Open(encoding, "UTF-8", error);
    for (auto _ : state) {
        std::ostringstream out;
        tarvik::cli::PrintDecodedCard(out, state.range(0) != 0, 1, text, {}, false, *codec);
        benchmark::DoNotOptimize(out.str());
    }
}

void BM_PrintDecodedCardUtf8(benchmark::State& state) {
    PrintCard(state, "UTF-8", kCard);
}
BENCHMARK(BM_PrintDecodedCardUtf8)->Arg(0)->Arg(1);

// The same card with a name in GB18030.
void BM_PrintDecodedCardGb18030(benchmark::State& state) {
    PrintCard(state, "GB18030",
              "%B4111111111111111^\xD5\xC5/\xC8\xFD^2912101?;4111111111111111=2912101?\r\n");
}
BENCHMARK(BM_PrintDecodedCardGb18030)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
