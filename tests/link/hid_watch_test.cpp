// The system's HID backend watches for arrivals and removals on a thread of its own:
// one while watching, none once watching stops.
#ifdef _WIN32
#include <windows.h>
// The thread list comes after windows.h.
#include <tlhelp32.h>
#else
#include <dirent.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "link/platform_links.h"

namespace tarvik {
namespace {

int ThreadsOfThisProcess() {
    int n = 0;
#ifdef _WIN32
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return -1;
    }
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        n += entry.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;
    }
    CloseHandle(snapshot);
#else
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d)) {
            n += e->d_name[0] != '.' ? 1 : 0;
        }
        closedir(d);
    }
#endif
    return n;
}

// A joined thread may stay listed for a moment: the kernel wakes the joiner before it
// has reaped the thread. Waits for the count to reach `expected`, and gives the last one.
int ThreadsSettlingAt(int expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int n = ThreadsOfThisProcess();
    while (n != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        n = ThreadsOfThisProcess();
    }
    return n;
}

// The count once it has held still for a while (or after 5 s), for a start with no
// expected value.
int SteadyThreadCount() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int n = ThreadsOfThisProcess();
    for (int same = 0; same < 20 && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int now = ThreadsOfThisProcess();
        same = now == n ? same + 1 : 0;
        n = now;
    }
    return n;
}

void Ignore(DeviceEvent, const std::string&) {}

// A start leaves exactly one watcher thread (the one it replaces has ended), and every
// stop ends it, also the one the destructor makes.
TEST(HidWatchTest, OneWatcherThreadWhileWatchingAndNoneAfter) {
    {
        // Windows starts helpers of its own the first time a window is made.
        const auto warmUp = MakeHidBackend();
        warmUp->StartWatching(Ignore);
    }
    const int before = SteadyThreadCount();
    ASSERT_GT(before, 0);
    {
        const auto backend = MakeHidBackend();
        backend->StartWatching(Ignore);
        const int watching = ThreadsSettlingAt(before + 1);
        if (watching == before) {
            GTEST_SKIP() << "device changes cannot be watched here (no udev monitor)";
        }
        EXPECT_EQ(watching, before + 1);
        backend->StartWatching(Ignore);  // replaces the first
        EXPECT_EQ(ThreadsSettlingAt(before + 1), before + 1);
        for (int i = 0; i < 2; ++i) {
            backend->StopWatching();
            EXPECT_EQ(ThreadsSettlingAt(before), before) << "stop " << i;
        }
        for (int i = 0; i < 3; ++i) {
            backend->StartWatching(Ignore);
            EXPECT_EQ(ThreadsSettlingAt(before + 1), before + 1) << "round " << i;
            backend->StopWatching();
            EXPECT_EQ(ThreadsSettlingAt(before), before) << "round " << i;
        }
        backend->StartWatching(Ignore);
    }
    EXPECT_EQ(ThreadsSettlingAt(before), before);
}

}  // namespace
}  // namespace tarvik
