// What the window tells a new user whose reader cannot be used, and what a link leaves
// behind when it ends.
#include <cerrno>

#include "dialog_fixture.h"

namespace tarvik::test {
namespace {

using LinkTroubleTest = DialogTest;

constexpr char kComTimeOutBox[] =
    "Check whether the device is connected to the \r\ncomputer.The serial port may be occupied.";
constexpr char kNoUsbAccess[] = "No access to the reader: add udev rule, re-plug";

TEST_F(LinkTroubleTest, AReaderThisUserMayNotOpenIsNamedNotTimedOut) {
    const struct {
        const char* name;
        std::deque<bool> searches;  // outcomes before the refused one
    } cases[] = {{"found by the click", {}}, {"found by a retry tick", {false, false}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CallLog log;
        FakeControls ui(log);
        FakeSerial serial(log);
        FakePorts ports;
        FakeHid hid(log);
        CTarvikDlg dlg(ui, serial, ports, hid);
        dlg.InitDialog();
        hid.openRefusal = EACCES;
        hid.script = c.searches;
        hid.script.push_back(true);
        dlg.OnUsbSwitch();
        while (ui.Running(TIMER_USB_RETRY)) {
            dlg.OnTimer(TIMER_USB_RETRY);
        }
        EXPECT_EQ(hid.searches, static_cast<int>(c.searches.size()) + 1) << "no search after it";
        EXPECT_EQ(ui.GetText(IDC_NOTIFY_TEXT), kNoUsbAccess);
        EXPECT_TRUE(ui.timers.empty()) << "no handshake that could only time out";
        EXPECT_TRUE(ui.boxes.empty());
        EXPECT_TRUE(hid.reports.empty());
        EXPECT_TRUE(ui.IsEnabled(IDC_USB_SWITCH));
        EXPECT_TRUE(ui.IsEnabled(IDC_COM_SWITCH));
        EXPECT_EQ(ui.GetText(IDC_USB_SWITCH), "ON");

        // Fixed and clicked again: the connection goes ahead as ever.
        hid.openRefusal = 0;
        hid.script = {true};
        dlg.OnUsbSwitch();
        EXPECT_TRUE(hid.open);
        EXPECT_TRUE(ui.Running(TIMER_USB_HANDSHAKE));
        EXPECT_EQ(ui.GetText(IDC_NOTIFY_TEXT), "Tarvik is connecting . . .");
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
        CallLog log;
        FakeControls ui(log);
        FakeSerial serial(log);
        FakePorts ports;
        FakeHid hid(log);
        CTarvikDlg dlg(ui, serial, ports, hid);
        dlg.InitDialog();
        std::vector<std::string> asked;
        dlg.SetDeviceGroupLookup([&](const std::string& path) {
            asked.push_back(path);
            return c.groups ? std::string("dialout") : std::string();
        });
        ports.names = {"/dev/ttyS0", "/dev/ttyUSB0"};
        ports.count = 3;
        serial.refused = c.refused;
        dlg.OnComSwitch();
        for (int i = 0; i < 20 && ui.Running(TIMER_COM_PROBE); ++i) {
            dlg.OnTimer(TIMER_COM_PROBE);
        }
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].title, "Warning");
        EXPECT_EQ(ui.boxes[0].text, kComTimeOutBox + c.boxAddition);
        EXPECT_EQ(ui.GetText(IDC_NOTIFY_TEXT), c.notice);

        // The next probe tells only what it met itself.
        serial.refused.clear();
        dlg.OnComSwitch();
        for (int i = 0; i < 20 && ui.Running(TIMER_COM_PROBE); ++i) {
            dlg.OnTimer(TIMER_COM_PROBE);
        }
        ASSERT_EQ(ui.boxes.size(), 2u);
        EXPECT_EQ(ui.boxes[1].text, kComTimeOutBox);
        EXPECT_EQ(ui.GetText(IDC_NOTIFY_TEXT), "Connection time out !");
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
        CallLog log;
        FakeControls ui(log);
        FakeSerial serial(log);
        FakePorts ports;
        FakeHid hid(log);
        CTarvikDlg dlg(ui, serial, ports, hid);
        dlg.InitDialog();
        auto receive = [&](const Bytes& bytes) {
            if (c.serial) {
                dlg.OnSerialBytes(bytes.data(), bytes.size());
                return;
            }
            for (std::size_t at = 0; at < bytes.size(); at += kHidPayloadSize) {
                std::array<std::uint8_t, kHidPayloadSize + 1> report{};
                std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(
                                              std::min(bytes.size(), at + kHidPayloadSize)),
                          report.begin());
                dlg.OnHidReport(report.data());
            }
        };
        auto connect = [&] {
            if (c.serial) {
                ports.names = {"/dev/ttyUSB0"};
                ports.count = 2;
                serial.answering = {"/dev/ttyUSB0"};
                dlg.OnComSwitch();
                dlg.OnTimer(TIMER_COM_PROBE);
            } else {
                hid.script = {true};
                dlg.OnUsbSwitch();
            }
            receive(ReaderFrame(CMD_READ_CONFIG, ConfigData(0, 1, 1, 1, 1, 0)));
        };
        connect();
        ASSERT_EQ(ui.GetText(IDC_NOTIFY_TEXT), "Tarvik connection is successful");
        dlg.OnRestoreDefaults();
        if (c.acknowledged) {
            receive(Ack(CMD_RESTORE_DEFAULTS, 0));
            ASSERT_TRUE(ui.Running(TIMER_REQUERY));
        }
        if (c.serial) {
            for (int i = 0; i < 7; ++i) {
                dlg.OnTimer(TIMER_HEARTBEAT);
            }
        } else {
            dlg.OnDeviceChange(DeviceEvent::Removal, hid.readerPath);
        }
        ASSERT_EQ(ui.GetText(IDC_NOTIFY_TEXT), "Please connect device . . .");
        EXPECT_FALSE(ui.Running(TIMER_REQUERY)) << "no query for a link that is gone";

        connect();
        EXPECT_EQ(ui.GetText(IDC_NOTIFY_TEXT), "Tarvik connection is successful");
        EXPECT_EQ(ui.GetText(c.serial ? IDC_COM_SWITCH : IDC_USB_SWITCH), "OFF");
        EXPECT_TRUE(ui.IsEnabled(IDC_RESET));
    }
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
