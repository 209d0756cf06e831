// What the window tells a new user whose reader cannot be used, and what a link leaves
// behind when it ends.
#include <cerrno>

#include "dialog_fixture.h"

namespace tarvik::test {
namespace {

using LinkTroubleTest = DialogTest;

constexpr char kNoUsbAccess[] = "No access to the reader: add udev rule, re-plug";

TEST_F(LinkTroubleTest, AReaderThisUserMayNotOpenIsNamedNotTimedOut) {
    const struct {
        const char* name;
        std::deque<bool> searches;  // outcomes before the refused one
    } cases[] = {{"found by the click", {}}, {"found by a retry tick", {false, false}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshDialog f;
        f.hid.openRefusal = EACCES;
        f.hid.script = c.searches;
        f.hid.script.push_back(true);
        f.dlg.OnUsbSwitch();
        while (f.ui.Running(TIMER_USB_RETRY)) {
            f.dlg.OnTimer(TIMER_USB_RETRY);
        }
        EXPECT_EQ(f.hid.searches, static_cast<int>(c.searches.size()) + 1) << "no search after it";
        EXPECT_EQ(f.ui.GetText(IDC_NOTIFY_TEXT), kNoUsbAccess);
        EXPECT_TRUE(f.ui.timers.empty()) << "no handshake that could only time out";
        EXPECT_TRUE(f.ui.boxes.empty());
        EXPECT_TRUE(f.hid.reports.empty());
        EXPECT_TRUE(f.ui.IsEnabled(IDC_USB_SWITCH));
        EXPECT_TRUE(f.ui.IsEnabled(IDC_COM_SWITCH));
        EXPECT_EQ(f.ui.GetText(IDC_USB_SWITCH), "ON");

        // Fixed and clicked again: the connection goes ahead as ever.
        f.hid.openRefusal = 0;
        f.hid.script = {true};
        f.dlg.OnUsbSwitch();
        EXPECT_TRUE(f.hid.open);
        EXPECT_TRUE(f.ui.Running(TIMER_USB_HANDSHAKE));
        EXPECT_EQ(f.ui.GetText(IDC_NOTIFY_TEXT), "Tarvik is connecting . . .");
    }
}

TEST_F(LinkTroubleTest, SerialPortsThisUserMayNotOpenAreNamedAtTheEndOfTheProbe) {
    const struct {
        const char* name;
        std::map<std::string, int> refused;
        bool groups;  // the system has device groups
        std::string notice;
        std::string boxAddition;
    } cases[] = {
        {"one port refused",
         {{"/dev/ttyUSB0", EACCES}},
         true,
         "No access to /dev/ttyUSB0: join group dialout",
         "\r\n\r\nThis user may not open /dev/ttyUSB0.\r\nAdd the user to the group dialout and "
         "log in again."},
        {"two ports refused",
         {{"/dev/ttyS0", EACCES}, {"/dev/ttyUSB0", EPERM}},
         true,
         "No access to 2 serial ports: join group dialout",
         "\r\n\r\nThis user may not open /dev/ttyS0, /dev/ttyUSB0.\r\nAdd the user to the group "
         "dialout and log in again."},
        {"busy, not refused", {{"/dev/ttyS0", EBUSY}}, true, "Connection time out !", ""},
        {"no device groups", {{"/dev/ttyS0", EACCES}}, false, "Connection time out !", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshDialog f;
        std::vector<std::string> asked;
        f.dlg.SetDeviceGroupLookup([&](const std::string& path) {
            asked.push_back(path);
            return c.groups ? std::string("dialout") : std::string();
        });
        f.ports.names = {"/dev/ttyS0", "/dev/ttyUSB0"};
        f.ports.count = 3;
        f.serial.refused = c.refused;
        f.dlg.OnComSwitch();
        for (int i = 0; i < 20 && f.ui.Running(TIMER_COM_PROBE); ++i) {
            f.dlg.OnTimer(TIMER_COM_PROBE);
        }
        ASSERT_EQ(f.ui.boxes.size(), 1u);
        EXPECT_EQ(f.ui.boxes[0].title, "Warning");
        EXPECT_EQ(f.ui.boxes[0].text, kComTimeOutBox + c.boxAddition);
        EXPECT_EQ(f.ui.GetText(IDC_NOTIFY_TEXT), c.notice);

        // The next probe tells only what it met itself.
        f.serial.refused.clear();
        f.dlg.OnComSwitch();
        for (int i = 0; i < 20 && f.ui.Running(TIMER_COM_PROBE); ++i) {
            f.dlg.OnTimer(TIMER_COM_PROBE);
        }
        ASSERT_EQ(f.ui.boxes.size(), 2u);
        EXPECT_EQ(f.ui.boxes[1].text, kComTimeOutBox);
        EXPECT_EQ(f.ui.GetText(IDC_NOTIFY_TEXT), "Connection time out !");
    }
}

// A reader that refuses output reports fails every write of every link at once; the
// link tells each failure once per link, and a retry tick makes a new link every 500 ms.
TEST_F(LinkTroubleTest, ARefusingReaderShowsOneBoxPerConnectionAttempt) {
    const std::string text =
        "WARNING:  WriteFile() Failed with the following error: \n"
        "Broken pipe\nPort: 3\n";
    hid.script = {false};
    hid.foundByDefault = true;
    dlg.OnUsbSwitch();
    for (int i = 0; i < 10; ++i) {
        Tick(TIMER_USB_RETRY);
        dlg.OnUsbWriteFailed(hid.generation, text);
        Tick(TIMER_USB_HANDSHAKE);
    }
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].title, "Application Error");
    EXPECT_EQ(ui.boxes[0].text, text);
    EXPECT_EQ(hid.searches, 11);

    // The operator's next attempt may show it again; a failure of a link that has ended
    // meanwhile shows nothing.
    dlg.OnCancel();
    hid.script = {true};
    dlg.OnUsbSwitch();
    dlg.OnUsbWriteFailed(hid.generation - 1, text);
    EXPECT_EQ(ui.boxes.size(), 1u);
    dlg.OnUsbWriteFailed(hid.generation, text);
    EXPECT_EQ(ui.boxes.size(), 2u);
}

// Reset, then the link ends before the configuration is read again: the next connection's
// configuration answer completes that connection instead of passing for the re-read.
TEST_F(LinkTroubleTest, ARequestEndsWithItsLink) {
    const struct {
        const char* name;
        bool serial;
        bool acknowledged;  // the reader took the restore; the re-read is due
    } cases[] = {
        {"USB, unplugged before the acknowledgement", false, false},
        {"USB, unplugged before the re-read", false, true},
        {"serial, lost before the re-read", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshDialog f;
        auto receive = [&](const Bytes& bytes) {
            if (c.serial) {
                f.dlg.OnSerialBytes(bytes.data(), bytes.size());
                return;
            }
            for (std::size_t at = 0; at < bytes.size(); at += kHidPayloadSize) {
                std::array<std::uint8_t, kHidPayloadSize + 1> report{};
                std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(
                                              std::min(bytes.size(), at + kHidPayloadSize)),
                          report.begin());
                f.dlg.OnHidReport(report.data());
            }
        };
        auto connect = [&] {
            if (c.serial) {
                f.ports.names = {"/dev/ttyUSB0"};
                f.ports.count = 2;
                f.serial.answering = {"/dev/ttyUSB0"};
                f.dlg.OnComSwitch();
                f.dlg.OnTimer(TIMER_COM_PROBE);
            } else {
                f.hid.script = {true};
                f.dlg.OnUsbSwitch();
            }
            receive(ReaderFrame(CMD_READ_CONFIG, ConfigData(0, 1, 1, 1, 1, 0)));
        };
        connect();
        ASSERT_EQ(f.ui.GetText(IDC_NOTIFY_TEXT), "Tarvik connection is successful");
        f.dlg.OnRestoreDefaults();
        if (c.acknowledged) {
            receive(Ack(CMD_RESTORE_DEFAULTS, 0));
            ASSERT_TRUE(f.ui.Running(TIMER_REQUERY));
        }
        if (c.serial) {
            for (int i = 0; i < 7; ++i) {
                f.dlg.OnTimer(TIMER_HEARTBEAT);
            }
        } else {
            f.dlg.OnDeviceChange(DeviceEvent::Removal, f.hid.readerPath);
        }
        ASSERT_EQ(f.ui.GetText(IDC_NOTIFY_TEXT), "Please connect device . . .");
        EXPECT_FALSE(f.ui.Running(TIMER_REQUERY)) << "no query for a link that is gone";

        connect();
        EXPECT_EQ(f.ui.GetText(IDC_NOTIFY_TEXT), "Tarvik connection is successful");
        EXPECT_EQ(f.ui.GetText(c.serial ? IDC_COM_SWITCH : IDC_USB_SWITCH), "OFF");
        EXPECT_TRUE(f.ui.IsEnabled(IDC_RESET));
    }
}

// A port under probe may answer a restore with a refusal, which enables Reset before any
// connection; pressed after the probe has ended, Reset has no link to wait on, and the
// next connection's configuration answer completes that connection.
TEST_F(LinkTroubleTest, AResetWithoutALinkWaitsForNothing) {
    ports.names = {"/dev/ttyUSB0"};
    ports.count = 2;
    serial.answering = {"/dev/ttyUSB0"};
    dlg.OnComSwitch();
    Tick(TIMER_COM_PROBE);
    Serial(Ack(CMD_RESTORE_DEFAULTS, 1));
    for (int i = 0; i < 20 && ui.Running(TIMER_COM_PROBE); ++i) {
        Tick(TIMER_COM_PROBE);
    }
    ASSERT_EQ(ui.boxes.size(), 1u) << "the probe has ended";
    ASSERT_TRUE(ui.IsEnabled(IDC_RESET));
    dlg.OnRestoreDefaults();
    EXPECT_FALSE(dlg.Pending().reset);

    dlg.OnComSwitch();
    Tick(TIMER_COM_PROBE);
    ASSERT_TRUE(serial.isOpen);
    Serial(ReaderFrame(CMD_READ_CONFIG, ConfigData(0, 1, 1, 1, 1, 0)));
    EXPECT_EQ(Notice(), "Tarvik connection is successful");
    EXPECT_EQ(ui.GetText(IDC_COM_SWITCH), "OFF");
}

// The kernel gives a re-plugged reader the node of the one unplugged; udev may tell the
// first one's removal after the new link is open.
TEST_F(LinkTroubleTest, ALateRemovalOfAnUnpluggedReaderLeavesTheNewLinkOpen) {
    hid.sequence = 100;
    ConnectUsb();
    dlg.OnDeviceChange(DeviceEvent::Removal, hid.readerPath, 101);
    ASSERT_FALSE(hid.open) << "the removal of the open reader ends its link";

    // Re-plugged (event 102) and connected; the first removal comes again, late.
    hid.sequence = 102;
    ConnectUsb();
    const int closes = hid.closes;
    dlg.OnDeviceChange(DeviceEvent::Removal, hid.readerPath, 101);
    EXPECT_TRUE(hid.open);
    EXPECT_EQ(hid.closes, closes);
    EXPECT_EQ(ui.GetText(IDC_USB_SWITCH), "OFF");
    EXPECT_EQ(Notice(), "Tarvik connection is successful");

    dlg.OnDeviceChange(DeviceEvent::Removal, hid.readerPath, 103);
    EXPECT_FALSE(hid.open);
    EXPECT_EQ(Notice(), "Please connect device . . .");
}

}  // namespace
}  // namespace tarvik::test
