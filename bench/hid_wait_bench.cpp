// How long the UI thread waits in a search whose listing is slow, and in the USB link's
// close, a new search and the link's end while the reader thread is inside a read and the reader
// holds a write for 2 s (as one that does not take output reports does until the kernel gives up).
// The reported time is the UI thread's wait alone; mean_ms and max_ms are the mean and the longest
// wait seen.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "link/hid_reader_link.h"
#include "tests/link/fake_hid_backend.h"

namespace {

using Clock = std::chrono::steady_clock;
using tarvik::HidReaderLink;

constexpr auto kWriteBlocks = std::chrono::seconds(2);

enum class Step { Close, Search, Destroy };

void UiWait(benchmark::State& state, Step step) {
    tarvik::test::FakeHidBackend backend;
    backend.interfaces = {{"/dev/hidraw0", tarvik::kReaderVendorId, tarvik::kReaderProductId,
                           tarvik::kReaderRelease, tarvik::kReaderInterface}};
    backend.SetWriteDelay(kWriteBlocks);
    std::array<std::uint8_t, tarvik::kHidReportSize> report{};
    double longest = 0;
    double total = 0;
    for (auto _ : state) {
        auto link = std::make_unique<HidReaderLink>(backend, tarvik::HidOwner{});
        link->StartHidThreads();
        link->FindAndOpenReader();
        // The write thread must be free for the next write to be in flight.
        while (backend.WritesInProgress() > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        link->WriteHidReport(report.data());
        backend.WaitForWriteStarted();
        backend.WaitForReadInProgress();

        const auto start = Clock::now();
        switch (step) {
            case Step::Close:
                link->CloseHidLink();
                break;
            case Step::Search:
                link->FindAndOpenReader();
                break;
            case Step::Destroy:
                link.reset();
                break;
        }
        const double waited = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(waited);
        longest = std::max(longest, waited);
        total += waited;
        link.reset();
    }
    state.counters["max_ms"] = longest * 1000;
    state.counters["mean_ms"] = total * 1000 / static_cast<double>(state.iterations());
}

constexpr auto kSlowListing = std::chrono::milliseconds(100);

// A search on a machine whose HID listing takes 100 ms: the UI thread asks for it and,
// once told the list is ready, opens the reader from it. The reported time is the UI
// thread's wait in both calls together; listed_ms is how long the list took to come.
void UiWaitSlowListing(benchmark::State& state) {
    tarvik::test::FakeHidBackend backend;
    backend.interfaces = {{"/dev/hidraw0", tarvik::kReaderVendorId, tarvik::kReaderProductId,
                           tarvik::kReaderRelease, tarvik::kReaderInterface}};
    backend.SetListingDelay(kSlowListing);
    std::mutex mutex;
    std::condition_variable changed;
    bool listed = false;
    tarvik::HidOwner owner;
    owner.onSearchListed = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        listed = true;
        changed.notify_all();
    };
    HidReaderLink link(backend, owner);
    link.StartHidThreads();
    double longest = 0;
    double listing = 0;
    for (auto _ : state) {
        listed = false;
        auto start = Clock::now();
        link.FindAndOpenReader();
        double waited = std::chrono::duration<double>(Clock::now() - start).count();
        const auto asked = Clock::now();
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return listed; });
        }
        listing += std::chrono::duration<double>(Clock::now() - asked).count();
        start = Clock::now();
        if (!link.FinishSearch() || !link.IsOpen()) {
            state.SkipWithError("the search did not open the reader");
            break;
        }
        waited += std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(waited);
        longest = std::max(longest, waited);
    }
    state.counters["max_ms"] = longest * 1000;
    state.counters["listed_ms"] = listing * 1000 / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(UiWaitSlowListing)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(UiWait, close, Step::Close)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(UiWait, search_again, Step::Search)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
// At the program's end, after the window has closed: the link's threads are joined,
// so this one waits for the write (dispatching events meanwhile), which the kernel ends
// within 5 s.
BENCHMARK_CAPTURE(UiWait, end_of_link, Step::Destroy)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
