// The serial receive path end to end: swipes written into a pseudo-terminal, read by the
// port's monitor thread, handed over with a blocking call to a second thread that plays
// the window's UI thread, and routed there byte by byte by the dialog logic into card
// blocks. Each card is followed by a heartbeat answer, as a connected reader sends; with
// no pause between them the cards run on as one text, shown in 255-byte blocks.
//
// The whole process is held to one core, the writer included, so the figure is what one
// core manages with the far side's work counted against it (the kernel's own share of
// the pseudo-terminal may run elsewhere). It is printed as a multiple of the 9600-baud
// line's 960 bytes a second.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/platform_links.h"
#include "logic/control_ids.h"
#include "logic/tarvik_dlg.h"
#include "protocol/frames.h"
#include "sim/reader_wire.h"
#include "tests/logic/fakes.h"

namespace tarvik {
namespace {

using Bytes = std::vector<std::uint8_t>;

// 9600 baud, 8 data bits, no parity, 1 stop bit: ten bit times a byte.
constexpr double kLineBytesPerSecond = 960.0;

constexpr char kSwipe[] =
    "%B4111111111111111^CARD/TEST^29121010000000000000?;4111111111111111=29121010000000000000?"
    "\r";

double CpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs what it is given on its own thread, one task at a time, as the window's event
// loop does. Call() waits until the task has run (the blocking hand-over).
class UiThread {
  public:
    UiThread() : m_thread([this] { Loop(); }) {}
    ~UiThread() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    void Call(const std::function<void()>& task) {
        if (std::this_thread::get_id() == m_thread.get_id()) {
            task();
            return;
        }
        Task t{&task, false};
        std::unique_lock<std::mutex> lock(m_mutex);
        m_tasks.push_back(&t);
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return t.done; });
    }

    // For a wait on the UI thread itself: runs what is waiting.
    void RunPending() {
        std::unique_lock<std::mutex> lock(m_mutex);
        RunLocked(lock);
    }

  private:
    struct Task {
        const std::function<void()>* run;
        bool done;
    };

    void Loop() {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop) {
            m_changed.wait(lock, [&] { return m_stop || !m_tasks.empty(); });
            RunLocked(lock);
        }
    }
    // A task may run RunPending itself; each task is marked done on its own.
    void RunLocked(std::unique_lock<std::mutex>& lock) {
        while (!m_tasks.empty()) {
            Task* task = m_tasks.front();
            m_tasks.pop_front();
            lock.unlock();
            (*task->run)();
            lock.lock();
            task->done = true;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Task*> m_tasks;
    bool m_stop = false;
    std::thread m_thread;
};

// The window: only the card blocks shown are counted.
class CountingControls : public test::FakeControls {
  public:
    explicit CountingControls(test::CallLog& log) : FakeControls(log) {}

    void AppendText(int id, const std::string& text) override {
        if (id != IDC_DATA_DISPLAY) {
            FakeControls::AppendText(id, text);
            return;
        }
        shownBytes += text.size();
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++blocks;
        }
        shown.notify_all();
    }

    std::mutex mutex;
    std::condition_variable shown;
    std::uint64_t blocks = 0;
    std::uint64_t shownBytes = 0;
    std::uint64_t routedBytes = 0;  // handed to the dialog and handled
};

class OnePort : public PortLister {
  public:
    int ListComPorts(ComPortList& list) override {
        list[0] = path;
        return 2;
    }

    std::string path;
};

// A connected serial link over a pseudo-terminal, the test side playing the reader.
class Rig {
  public:
    static Rig& Get() {
        static Rig rig;
        return rig;
    }

    bool Connected() const { return m_connected; }
    // Hands each byte over on its own instead of what a read returned.
    void HandOverEachByte(bool on) { m_eachByte = on; }
    std::size_t CardBytes() const { return m_card.size(); }

    // Writes `cards` swipes in writes of `chunk` bytes (0: a card and its heartbeat
    // answer in one write) and returns when the window has handled them all.
    void Stream(std::size_t cards, std::size_t chunk) {
        std::uint64_t target = 0;
        {
            std::lock_guard<std::mutex> lock(m_controls.mutex);
            target = m_controls.routedBytes + cards * m_card.size();
        }
        const std::size_t step = chunk == 0 ? m_card.size() : chunk;
        for (std::size_t c = 0; c < cards; ++c) {
            for (std::size_t at = 0; at < m_card.size(); at += step) {
                WriteAll(m_card.data() + at, std::min(step, m_card.size() - at));
            }
        }
        std::unique_lock<std::mutex> lock(m_controls.mutex);
        m_controls.shown.wait(lock, [&] { return m_controls.routedBytes >= target; });
    }

    ~Rig() {
        m_ui.Call([this] { m_port.Close(); });
        close(m_master);
        close(m_slave);
    }

  private:
    Rig()
        : m_port(SerialOwner{[this](const std::uint8_t* bytes, std::size_t size) {
                                 if (!m_eachByte) {
                                     m_ui.Call([&] { m_dlg.OnSerialBytes(bytes, size); });
                                 } else {
                                     for (std::size_t i = 0; i < size; ++i) {
                                         m_ui.Call([&] { m_dlg.OnSerialByte(bytes[i]); });
                                     }
                                 }
                                 {
                                     std::lock_guard<std::mutex> lock(m_controls.mutex);
                                     m_controls.routedBytes += size;
                                 }
                                 m_controls.shown.notify_all();
                             },
                             [](const PortFailure& f) {
                                 std::fprintf(stderr, "port failure: %s\n", f.call.c_str());
                             },
                             [this] { m_ui.RunPending(); }},
                 MakeSerialDevice()) {
        char name[256] = {};
        if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
            return;
        }
        m_lister.path = name;
        m_ui.Call([this] {
            m_dlg.InitDialog();
            m_dlg.OnComSwitch();
            m_dlg.OnTimer(TIMER_COM_PROBE);
        });
        // Answer the query with a configuration.
        Bytes query(9);
        ReadAll(query.data(), query.size());
        const Bytes config(config::kDataLength, 0);
        const Bytes answer =
            sim::wire::ReaderFrame(0x01, CMD_READ_CONFIG, config.data(), config.size());
        WriteAll(answer.data(), answer.size());
        for (int i = 0; i < 5000 && !m_connected; ++i) {
            m_ui.Call([this] { m_connected = m_controls.GetText(IDC_COM_SWITCH) == "OFF"; });
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const Bytes heartbeat = sim::wire::ReaderFrame(0x01, CMD_HEARTBEAT, nullptr, 0);
        m_card.assign(kSwipe, kSwipe + sizeof kSwipe - 1);
        m_card.insert(m_card.end(), heartbeat.begin(), heartbeat.end());
    }

    void WriteAll(const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = write(m_master, data, size);
            if (n > 0) {
                data += n;
                size -= static_cast<std::size_t>(n);
            } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
                return;
            }
        }
    }
    void ReadAll(std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            pollfd p{m_master, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) {
                return;
            }
            const ssize_t n = read(m_master, data, size);
            if (n <= 0) {
                return;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    int m_master = -1;
    int m_slave = -1;
    test::CallLog m_log;
    CountingControls m_controls{m_log};
    test::FakeHid m_hid{m_log};
    UiThread m_ui;
    SerialPort m_port;
    OnePort m_lister;
    CTarvikDlg m_dlg{m_controls, m_port, m_lister, m_hid};
    std::atomic<bool> m_eachByte{false};
    bool m_connected = false;
    Bytes m_card;
};

void BM_SerialReceive(benchmark::State& state) {
    Rig& rig = Rig::Get();
    if (!rig.Connected()) {
        state.SkipWithError("the simulated link did not connect");
        return;
    }
    const auto cards = static_cast<std::size_t>(state.range(0));
    const auto chunk = static_cast<std::size_t>(state.range(1));
    rig.HandOverEachByte(state.range(2) != 0);
    const double cpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double writer0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (auto _ : state) {
        rig.Stream(cards, chunk);
    }
    // The host's share: everything but the writing thread, which plays the reader.
    const double hostCpu = (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0) -
                           (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - writer0);
    const double bytes = static_cast<double>(state.iterations() * cards * rig.CardBytes());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["host_cpu_us_per_byte"] = hostCpu * 1e6 / bytes;
}
// Arguments: cards; bytes a write (0: a card and its heartbeat answer in one write, 16:
// as an adapter at 9600 baud hands them on, 1: the worst a line can do); 1 to hand each
// byte over on its own, the way this path used to, for comparison.
BENCHMARK(BM_SerialReceive)
    ->ArgNames({"cards", "chunk", "each_byte"})
    ->Args({2000, 0, 0})
    ->Args({2000, 16, 0})
    ->Args({500, 1, 0})
    ->Args({500, 0, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The usual table, then each run's speed as a multiple of the line's.
class LineReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto rate = run.counters.find("bytes_per_second");
            if (rate != run.counters.end()) {
                std::printf("%s: %.0f KB/s, %.0f times the 9600-baud line\n",
                            run.benchmark_name().c_str(), rate->second.value / 1000.0,
                            rate->second.value / kLineBytesPerSecond);
            }
        }
    }
};

}  // namespace
}  // namespace tarvik

int main(int argc, char** argv) {
    // One core for every thread of the process.
    cpu_set_t one;
    CPU_ZERO(&one);
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        sched_setaffinity(0, sizeof one, &one);
    }
    benchmark::Initialize(&argc, argv);
    tarvik::LineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
