/*
 * Tests what the dialog writes to its links. They check the state right after InitDialog, that
 * nothing is written while no link is open, and how the affix Set Up frame travels: three padded
 * HID reports with pauses over USB, or one serial write over COM. They also check that a report
 * refused by a busy device is lost. setting_frames.h builds the expected frames with
 * BuildAffixFrame and BuzzerFrame.
 */
#include "dialog_fixture.h"
#include "tests/support/setting_frames.h"

namespace tarvik::test {
namespace {

using SendingTest = DialogTest;

TEST_F(SendingTest, StartsDisconnectedWithSortedTrackListsAndLimits) {
    for (int id : {IDC_TRACK1_ENABLE, IDC_TRACK2_ENABLE, IDC_TRACK3_ENABLE}) {
        // Each track list holds "Disable" then "Enable", so selection 0 means disabled and 1
        // enabled. No item is selected at the start.
        EXPECT_EQ(ui.Get(id).items, (std::vector<std::string>{"Disable", "Enable"}));
        EXPECT_EQ(ui.GetSelection(id), -1);
    }
    for (int id : {IDC_T1_PREFIX, IDC_T1_SUFFIX, IDC_T2_PREFIX, IDC_T2_SUFFIX, IDC_T3_PREFIX,
                   IDC_T3_SUFFIX}) {
        EXPECT_EQ(ui.Get(id).limit, 20);
    }
    EXPECT_EQ(ui.Get(IDC_BUZZ_TIME).limit, 4);
    for (int id : kSettingsControls) {
        EXPECT_FALSE(ui.IsEnabled(id)) << id;
        EXPECT_FALSE(ui.GetCheck(id)) << id;
    }
    for (int id : kBuzzTimeControls) {
        EXPECT_FALSE(ui.IsEnabled(id)) << id;
    }
    EXPECT_FALSE(ui.IsEnabled(IDC_TYPE_PLUS));
    EXPECT_FALSE(ui.IsEnabled(IDC_TYPE_HASH));
    for (int id : {IDC_COM_SWITCH, IDC_USB_SWITCH, IDC_CLOSE, IDC_CLEAR, IDC_DATA_DISPLAY}) {
        EXPECT_TRUE(ui.IsEnabled(id)) << id;
    }
    EXPECT_TRUE(ui.timers.empty());
    EXPECT_TRUE(serial.opens.empty());
    EXPECT_EQ(hid.searches, 0);
    // The probe count starts at 1 before any COM switch click.
    EXPECT_EQ(dlg.Probe().count, 1);
}

TEST_F(SendingTest, WithNoLinkOpenNothingIsWritten) {
    // With no link open, both the setting command and Set Up must write nothing to either link.
    dlg.OnSettingControl(IDC_BUZZER_ON);
    dlg.OnAffixSetUp();
    EXPECT_TRUE(serial.writes.empty());
    EXPECT_TRUE(hid.reports.empty());
    // The spacing of the Set Up pieces happens all the same.
    EXPECT_EQ(ui.pauses, (std::vector<int>{300, 300}));
}

TEST_F(SendingTest, SetUpGoesOverUsbAsThreePiecesAndLeavesItsTailInTheReport) {
    ConnectUsb();
    hid.reports.clear();
    ui.SetText(IDC_T1_PREFIX, "AB");
    dlg.OnAffixSetUp();

    const DeviceFrame frame = BuildAffixFrame({"AB", "", "", "", "", ""}, {false, false, false});
    // The affix frame is 153 bytes. Split into 64-byte payloads it needs three reports, 64 + 64 +
    // 25, which is why the sent bytes are padded to 192.
    ASSERT_EQ(frame.size, 153u);
    ASSERT_EQ(hid.reports.size(), 3u);
    // Two 300 ms pauses separate the three reports.
    EXPECT_EQ(ui.pauses, (std::vector<int>{300, 300}));
    Bytes sent;
    for (const auto& r : hid.reports) {
        EXPECT_EQ(r[0], 0);  // report ID
        sent.insert(sent.end(), r.begin() + 1, r.end());
    }
    Bytes expected(frame.begin(), frame.end());
    expected.resize(192, 0);  // the last piece is padded with 39 zeros
    EXPECT_EQ(sent, expected);

    // A short frame after it leaves the rest of the last piece in the report.
    dlg.OnSettingControl(IDC_BUZZER_OFF);
    ASSERT_EQ(hid.reports.size(), 4u);
    const auto& last = hid.reports.back();
    // The 10-byte buzzer frame overwrites only payload bytes 0 to 9. Report bytes 11 to 25 still
    // hold frame bytes 138 to 152, the tail of the third Set Up piece.
    EXPECT_EQ(Bytes(last.begin() + 1, last.begin() + 11), ToBytes(BuzzerFrame(false)));
    EXPECT_EQ(Bytes(last.begin() + 11, last.begin() + 26),
              Bytes(frame.begin() + 128 + 10, frame.begin() + 153));
}

// Over COM the whole 153-byte frame goes out in one write, with no pauses.
TEST_F(SendingTest, SetUpGoesOverComInOneWrite) {
    ConnectCom();
    serial.writes.clear();
    dlg.OnAffixSetUp();
    ASSERT_EQ(serial.writes.size(), 1u);
    EXPECT_EQ(serial.writes[0].size(), 153u);
    EXPECT_TRUE(ui.pauses.empty());
}

TEST_F(SendingTest, ReportRefusedWhileBusyIsLost) {
    ConnectUsb();
    hid.reports.clear();
    // The fake refuses exactly one write. The buzzer-on report is dropped rather than retried, so
    // only the buzzer-off report is recorded.
    hid.refuseWrites = 1;
    dlg.OnSettingControl(IDC_BUZZER_ON);
    dlg.OnSettingControl(IDC_BUZZER_OFF);
    ASSERT_EQ(hid.reports.size(), 1u);
    EXPECT_EQ(hid.Payload(0, 10), ToBytes(BuzzerFrame(false)));
}

}  // namespace
}  // namespace tarvik::test
