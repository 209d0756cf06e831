/*
 * Checks the Windows HID backend: the interface number read from a device path, and that
 * enumeration and opening agree with it. With no reader attached, a HidReaderLink searches, stays
 * closed and refuses writes, while its threads still start and stop.
 */
#include "link/win/hid_backend_win.h"

#include <gtest/gtest.h>

#include "link/hid_reader_link.h"

namespace tarvik {
namespace {

// The table expects lowercase only, two hex digits (0a gives 10), no match at the very start of a
// path, and a malformed first "mi_" skipped in favour of a later well-formed one.
TEST(InterfaceNumberFromPathTest, ReadsTheInterfaceAfterMi) {
    const struct {
        const char* path;
        int interface;
    } cases[] = {
        {"\\\\?\\hid#vid_5689&pid_1126&mi_01#8&2a6f5c1&0&0000#{4d1e55b2-f16f-11cf-88cb-"
         "001111000030}",
         1},
        {"\\\\?\\hid#vid_5689&pid_1126&mi_00#8&1b&0&0000#{4d1e55b2}", 0},
        {"\\\\?\\hid#vid_046d&pid_c52b&mi_0a&col01#9&33#{4d1e55b2}", 10},
        {"\\\\?\\HID#VID_5689&PID_1126&MI_01#8&2a6f5c1", -1},  // the test is case-sensitive
        {"mi_01#at the very start", -1},
        {"\\\\?\\hid#vid_5689&pid_1126#7&1a", -1},  // not a composite device
        {"\\\\?\\hid#vid_5689&pid_1126&mi_0", -1},  // cut short
        {"\\\\?\\hid#vid_5689&pid_1126&mi_zz#mi_01", 1},
        {"", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InterfaceNumberFromPath(c.path), c.interface) << c.path;
    }
}

TEST(WinHidBackendTest, EnumeratedInterfacesHavePathsAndBogusPathsDoNotOpen) {
    WinHidBackend backend;
    // Each enumerated interface must have a path whose parsed number equals the one Enumerate
    // reported.
    for (const HidDeviceInfo& info : backend.Enumerate()) {
        EXPECT_FALSE(info.path.empty());
        EXPECT_EQ(info.interfaceNumber, InterfaceNumberFromPath(info.path));
    }
    // An empty path and an unknown device path both open to null.
    EXPECT_EQ(backend.Open(""), nullptr);
    EXPECT_EQ(backend.Open("\\\\?\\hid#vid_5689&pid_1126&mi_01#no-such-device"), nullptr);
}

// Without the reader attached (as under Wine) the search finds nothing and the link
// stays closed; its threads still start and stop.
TEST(WinHidBackendTest, LinkSearchWithoutAReaderStaysClosed) {
    WinHidBackend backend;
    bool readerAttached = false;
    for (const HidDeviceInfo& info : backend.Enumerate()) {
        readerAttached |= IsReader(info);
    }
    if (readerAttached) {
        GTEST_SKIP() << "a reader is attached";
    }
    HidReaderLink link(backend, HidOwner{});
    link.StartHidThreads();
    // The search returns true even though nothing is found; IsOpen below is what shows the link
    // stayed closed.
    EXPECT_TRUE(link.FindAndOpenReader());
    EXPECT_FALSE(link.IsOpen());
    // An all-zero report of the full size must be refused because no reader is open.
    const std::uint8_t report[kHidReportSize] = {};
    EXPECT_FALSE(link.WriteHidReport(report));
    link.CloseHidLink();
}

}  // namespace
}  // namespace tarvik
