/*
 * Tests UdevPortLister and NaturalLess. Given paths fill ComPortList slots from zero in the given
 * order, up to kComPortSlots, and the return value is the count plus one, leaving later slots
 * untouched. NaturalLess compares digit runs by value, and a real system listing must give sorted
 * /dev paths.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "link/udev_port_lister.h"

namespace tarvik {
namespace {

// Marks every slot, so any slot the lister did not write is visible afterwards.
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
    // For the larger sizes only min(n, kComPortSlots) slots fill and the return value is that
    // count plus one; the rest keep their stale text.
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
    // Digit runs compare by value, so S2 precedes S10. Equal values like 02 and 2 fall back to an
    // order that puts S02 first.
    std::sort(paths.begin(), paths.end(), NaturalLess);
    EXPECT_EQ(paths, (std::vector<std::string>{"/dev/ttyACM1", "/dev/ttyS1", "/dev/ttyS02",
                                               "/dev/ttyS2", "/dev/ttyS10", "/dev/ttyUSB0"}));
    // Equal strings are not less than each other, as std::sort requires.
    EXPECT_FALSE(NaturalLess("/dev/ttyS1", "/dev/ttyS1"));
}

TEST(PortListTest, SystemListingIsSortedDevicePaths) {
    UdevPortLister lister;
    ComPortList list = StaleList();
    const int count = lister.ListComPorts(list);
    // A count of zero means the listing failed, and the list must be untouched.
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
    // The slot after the last entry is untouched, when the entries don't fill every slot.
    if (entries < kComPortSlots) {
        EXPECT_EQ(list[entries], "stale" + std::to_string(entries));
    }
}

}  // namespace
}  // namespace tarvik
