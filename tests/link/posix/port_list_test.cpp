#include <gtest/gtest.h>

#include <algorithm>

#include "link/posix/udev_port_lister.h"

namespace tarvik {
namespace {

ComPortList StaleList() {
    ComPortList list;
    for (std::size_t i = 0; i < list.size(); ++i) {
        list[i] = "stale" + std::to_string(i);
    }
    return list;
}

std::vector<std::string> Paths(std::size_t n) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < n; ++i) {
        paths.push_back("/dev/ttyUSB" + std::to_string(i));
    }
    return paths;
}

TEST(PortListTest, GivenPortsFillFromSlotZeroAndCountPlusOne) {
    for (std::size_t n : {1u, 2u, 255u, 256u, 300u}) {
        const std::vector<std::string> given = Paths(n);
        UdevPortLister lister(given);
        ComPortList list = StaleList();
        const std::size_t filled = std::min<std::size_t>(n, kComPortSlots);
        EXPECT_EQ(lister.ListComPorts(list), static_cast<int>(filled) + 1) << n;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string expected = i < filled ? given[i] : "stale" + std::to_string(i);
            ASSERT_EQ(list[i], expected) << "n=" << n << " slot " << i;
        }
    }
}

TEST(PortListTest, GivenPortsKeepTheirOrder) {
    UdevPortLister lister({"/dev/pts/9", "/dev/ttyUSB0", "/dev/pts/10"});
    ComPortList list;
    EXPECT_EQ(lister.ListComPorts(list), 4);
    EXPECT_EQ(list[0], "/dev/pts/9");
    EXPECT_EQ(list[1], "/dev/ttyUSB0");
    EXPECT_EQ(list[2], "/dev/pts/10");
    EXPECT_EQ(list[3], "");
}

TEST(PortListTest, NaturalOrder) {
    std::vector<std::string> paths = {"/dev/ttyS10",  "/dev/ttyUSB0", "/dev/ttyS2",
                                      "/dev/ttyACM1", "/dev/ttyS1",   "/dev/ttyS02"};
    std::sort(paths.begin(), paths.end(), NaturalLess);
    EXPECT_EQ(paths, (std::vector<std::string>{"/dev/ttyACM1", "/dev/ttyS1", "/dev/ttyS02",
                                               "/dev/ttyS2", "/dev/ttyS10", "/dev/ttyUSB0"}));
    EXPECT_FALSE(NaturalLess("/dev/ttyS1", "/dev/ttyS1"));
}

// A PC's serial driver registers ttyS0 to ttyS31 whether or not a UART is behind them;
// listed first, the dead ones would use up the probe before a USB adapter is reached.
TEST(PortListTest, OnlyLinesWithHardwareBehindThemAreListed) {
    struct Case {
        TtyDevice device;
        bool listed;
    };
    const Case cases[] = {
        {{"/dev/ttyS0", true, 4}, true},   // a 16550A
        {{"/dev/ttyS1", true, 0}, false},  // no UART behind the line
        {{"/dev/ttyS31", true, 0}, false},  {{"/dev/ttyS4", true, 1}, true},  // any known type
        {{"/dev/ttyUSB0", true, -1}, true},  // the driver reports no type
        {{"/dev/ttyACM0", true, -1}, true}, {{"/dev/ttyAMA0", true, 83}, true},
        {{"/dev/tty1", false, -1}, false},                           // a virtual console
        {{"/dev/ptmx", false, -1}, false},  {{"", true, 4}, false},  // no device node
    };
    std::vector<TtyDevice> devices;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        devices.push_back(c.device);
        if (c.listed) {
            expected.push_back(c.device.devnode);
        }
    }
    std::sort(expected.begin(), expected.end(), NaturalLess);
    EXPECT_EQ(SelectSerialPorts(devices), expected);
    EXPECT_EQ(expected, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyAMA0", "/dev/ttyS0",
                                                  "/dev/ttyS4", "/dev/ttyUSB0"}));

    // The count rule holds over what remains: entries plus one.
    ComPortList list;
    EXPECT_EQ(FillPortList(SelectSerialPorts(devices), list), 6);
    EXPECT_EQ(list[3], "/dev/ttyS4");
    EXPECT_TRUE(SelectSerialPorts({}).empty());
}

TEST(PortListTest, SystemListingIsSortedDevicePaths) {
    UdevPortLister lister;
    ComPortList list = StaleList();
    const int count = lister.ListComPorts(list);
    if (count == 0) {
        EXPECT_EQ(list[0], "stale0") << "a failed listing leaves the list alone";
        return;
    }
    ASSERT_GE(count, 1);
    const auto entries = static_cast<std::size_t>(count - 1);
    for (std::size_t i = 0; i < entries; ++i) {
        EXPECT_EQ(list[i].rfind("/dev/", 0), 0u) << list[i];
        if (i > 0) {
            EXPECT_FALSE(NaturalLess(list[i], list[i - 1]));
        }
    }
    if (entries < kComPortSlots) {
        EXPECT_EQ(list[entries], "stale" + std::to_string(entries));
    }
}

}  // namespace
}  // namespace tarvik
