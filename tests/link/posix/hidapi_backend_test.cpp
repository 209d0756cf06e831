#include "link/posix/hidapi_backend.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "link/hid_reader_link.h"
#include "link/posix/hidraw_watcher.h"

namespace tarvik {
namespace {

// Runs on any machine: with no reader attached (and no access to hidraw nodes) the
// search simply finds nothing.
TEST(HidApiBackendTest, EnumeratesAndFindsNoReaderHere) {
    HidApiBackend backend;
    const auto interfaces = backend.Enumerate();
    for (const auto& info : interfaces) {
        EXPECT_FALSE(info.path.empty());
    }
    EXPECT_EQ(backend.Open("/dev/tarvik-no-such-hidraw"), nullptr);
    EXPECT_EQ(backend.Open(""), nullptr);

    HidReaderLink link(backend, HidOwner{});
    link.StartHidThreads();
    EXPECT_TRUE(link.FindAndOpenReader());
    const bool readerAttached = std::any_of(interfaces.begin(), interfaces.end(), [](auto& i) {
        return i.vendorId == kReaderVendorId && i.productId == kReaderProductId;
    });
    if (!readerAttached) {
        EXPECT_FALSE(link.IsOpen());
    }
    link.CloseHidLink();
}

int ThreadsOfThisProcess() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d)) {
            n += e->d_name[0] != '.' ? 1 : 0;
        }
        closedir(d);
    }
    return n;
}

// A start leaves exactly one watcher thread (the one it replaces has ended), and every
// stop ends it, also the one the destructor makes.
TEST(HidApiBackendTest, WatchingStartsAndStopsCleanly) {
    if (!HidrawWatcher([](DeviceEvent, const std::string&) {}).Running()) {
        GTEST_SKIP() << "no udev monitor here";
    }
    const int before = ThreadsOfThisProcess();
    {
        HidApiBackend backend;
        backend.StartWatching([](DeviceEvent, const std::string&) {});
        EXPECT_EQ(ThreadsOfThisProcess(), before + 1);
        backend.StartWatching([](DeviceEvent, const std::string&) {});  // replaces the first
        EXPECT_EQ(ThreadsOfThisProcess(), before + 1);
        backend.StopWatching();
        EXPECT_EQ(ThreadsOfThisProcess(), before);
        backend.StopWatching();
        EXPECT_EQ(ThreadsOfThisProcess(), before);
        backend.StartWatching([](DeviceEvent, const std::string&) {});
        EXPECT_EQ(ThreadsOfThisProcess(), before + 1);
    }
    EXPECT_EQ(ThreadsOfThisProcess(), before);
}

}  // namespace
}  // namespace tarvik
