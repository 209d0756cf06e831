#include "link/win/port_list_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// A key of the test's own under the current user, standing in for the system's.
class RegistryKeyFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        m_subKey = "Software\\TarvikTest\\SerialComm" + std::to_string(GetCurrentProcessId());
        RegDeleteTreeA(HKEY_CURRENT_USER, m_subKey.c_str());
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, m_subKey.c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &m_key, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        if (m_key != nullptr) {
            RegCloseKey(m_key);
        }
        RegDeleteTreeA(HKEY_CURRENT_USER, m_subKey.c_str());
    }

    // `bytes` as they are stored: with or without a terminator.
    void SetRaw(const std::string& name, DWORD type, const std::string& bytes) {
        ASSERT_EQ(RegSetValueExA(m_key, name.c_str(), 0, type,
                                 reinterpret_cast<const BYTE*>(bytes.data()),
                                 static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
    }
    void SetText(const std::string& name, const std::string& text) {
        SetRaw(name, REG_SZ, text + '\0');
    }

    RegistryPortLister Lister() const {
        return RegistryPortLister(RegistryRoot::CurrentUser, m_subKey);
    }

    std::string m_subKey;
    HKEY m_key = nullptr;
};

TEST_F(RegistryKeyFixture, ListsThePortNamesInTheKeysOrder) {
    // Named so that the order they are made in is also their alphabetical order, which
    // is the order some systems keep values in.
    SetText("\\Device\\Serial0", "COM3");
    SetText("\\Device\\Serial1", "COM10");
    SetRaw("\\Device\\Serial2", REG_DWORD, std::string("\x05\x00\x00\x00", 4));  // not a name
    SetText("\\Device\\Serial3", "");
    SetRaw("\\Device\\Serial4", REG_SZ, "COM7");  // stored without its terminator
    const std::string longName(300, 'C');         // longer than a fixed 260-byte buffer
    SetText("\\Device\\Serial5" + std::string(280, 'n'), longName);

    ComPortList list;
    list[4] = "stale";
    list[5] = "stale";
    EXPECT_EQ(Lister().ListComPorts(list), 5) << "four names, plus one";
    EXPECT_EQ(list[0], "COM3");
    EXPECT_EQ(list[1], "COM10");
    EXPECT_EQ(list[2], "COM7");
    EXPECT_EQ(list[3], longName);
    EXPECT_EQ(list[4], "stale") << "slots past the last name are left as they were";
    EXPECT_EQ(list[5], "stale");
}

TEST_F(RegistryKeyFixture, AnEmptyKeyListsNothing) {
    ComPortList list;
    list[0] = "COM1";
    EXPECT_EQ(Lister().ListComPorts(list), 1);
    EXPECT_EQ(list[0], "COM1");
}

TEST_F(RegistryKeyFixture, MoreValuesThanSlotsFillEverySlotOnce) {
    for (int i = 0; i < 300; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "\\Device\\Serial%03d", i);
        SetText(name, "COM" + std::to_string(i + 1));
    }
    ComPortList list;
    EXPECT_EQ(Lister().ListComPorts(list), static_cast<int>(kComPortSlots) + 1);
    EXPECT_EQ(list[0], "COM1");
    EXPECT_EQ(list[kComPortSlots - 1], "COM" + std::to_string(kComPortSlots));
}

// Ports given on the command line are probed exactly, in their order; the registry's
// list is not looked at.
TEST_F(RegistryKeyFixture, GivenPortsAreListedInsteadOfTheKeys) {
    SetText("\\Device\\Serial0", "COM3");
    RegistryPortLister lister(std::vector<std::string>{"COM9", "COM2"});
    ComPortList list;
    list[2] = "stale";
    EXPECT_EQ(lister.ListComPorts(list), 3);
    EXPECT_EQ(list[0], "COM9");
    EXPECT_EQ(list[1], "COM2");
    EXPECT_EQ(list[2], "stale");
}

TEST(RegistryPortListerTest, AMissingKeyListsNothingAndLeavesTheList) {
    ComPortList list;
    list[0] = "COM4";
    RegistryPortLister lister(RegistryRoot::CurrentUser, "Software\\TarvikTest\\NoSuchKey");
    EXPECT_EQ(lister.ListComPorts(list), 0);
    EXPECT_EQ(list[0], "COM4");
}

}  // namespace
}  // namespace tarvik
