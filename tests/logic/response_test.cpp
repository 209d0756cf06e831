/*
 * Tests how the dialog handles framed answers from the reader, over serial or USB. A configuration
 * answer fills the settings controls and completes a connection. Acknowledgements set the notice
 * text. Unknown, short or rejected frames change nothing. The tests bring a link up with
 * ConnectCom or ConnectUsb, feed bytes in with Serial or Usb, and read back what the fakes
 * recorded. DialogTestAccess reaches private state, such as the pending flags and the log's
 * textMode, so a test can set a known starting point before a frame arrives. Sending a framed
 * command clears textMode, and a handled answer sets it true again.
 */
#include "dialog_fixture.h"

namespace tarvik::test {
namespace {

using ResponseTest = DialogTest;

// The arguments give format 0x02, buzzer 0, tracks 1/0/1 and swipe Enter 1. They are expected to
// check CADMV and BUZZER_OFF, select Enable/Disable/Enable, and check the swipe box. The Enter
// flags {true,false,false} check only the T1 Enter box.
TEST_F(ResponseTest, ConfigurationFillsEveryControlAndCompletesOverCom) {
    Affixes affixes;
    affixes.texts = {"P1", "S1", "", "S2", "P3", ""};
    affixes.enter = {true, false, false};
    ConnectCom(ConfigData(0x02, 0, 1, 0, 1, 1, affixes));

    EXPECT_TRUE(ui.GetCheck(IDC_FORMAT_CADMV));
    EXPECT_TRUE(ui.GetCheck(IDC_BUZZER_OFF));
    EXPECT_FALSE(ui.GetCheck(IDC_BUZZER_ON));
    EXPECT_EQ(ui.GetSelection(IDC_TRACK1_ENABLE), 1);
    EXPECT_EQ(ui.GetSelection(IDC_TRACK2_ENABLE), 0);
    EXPECT_EQ(ui.GetSelection(IDC_TRACK3_ENABLE), 1);
    // The dialog keeps a tracks frame to resend on later track changes. Its bytes 7 to 9 must now
    // mirror the three values just read, 1, 0 and 1.
    EXPECT_EQ(Bytes(dlg.Tracks().bytes + 7, dlg.Tracks().bytes + 10), Hex("01 00 01"));
    EXPECT_TRUE(ui.GetCheck(IDC_SWIPE_ENTER));
    // Filling the swipe box from a configuration is not a request, so nothing is marked pending
    // for the SwipeEnter acknowledgement.
    EXPECT_FALSE(dlg.Pending().Asked(Setting::SwipeEnter));
    EXPECT_EQ(ui.GetText(IDC_T1_PREFIX), "P1");
    EXPECT_EQ(ui.GetText(IDC_T1_SUFFIX), "S1");
    EXPECT_TRUE(ui.GetCheck(IDC_T1_ENTER));
    EXPECT_EQ(ui.GetText(IDC_T2_SUFFIX), "S2");
    EXPECT_FALSE(ui.GetCheck(IDC_T2_ENTER));
    EXPECT_EQ(ui.GetText(IDC_T3_PREFIX), "P3");

    for (int id : kSettingsControls) {
        EXPECT_TRUE(ui.IsEnabled(id)) << id;
    }
    for (int id : kBuzzTimeControls) {
        EXPECT_TRUE(ui.IsEnabled(id)) << id;
    }
    // Over COM the COM switch stays enabled so it can disconnect. The USB switch is disabled and
    // keeps its "ON" caption.
    EXPECT_FALSE(ui.IsEnabled(IDC_TYPE_PLUS));
    EXPECT_TRUE(ui.IsEnabled(IDC_COM_SWITCH));
    EXPECT_FALSE(ui.IsEnabled(IDC_USB_SWITCH));
    EXPECT_EQ(ui.GetText(IDC_USB_SWITCH), "ON");
    EXPECT_EQ(Notice(), "Tarvik connection is successful");
    // The probe timer is gone; only the 1000 ms heartbeat runs once the configuration completes
    // the connection.
    EXPECT_EQ(ui.timers, (std::map<int, int>{{TIMER_HEARTBEAT, 1000}}));
    // The probe's port index returns to 0 after the connection.
    EXPECT_EQ(dlg.Probe().portIndex, 0);
    EXPECT_TRUE(dlg.Log().textMode);
}

// Over USB the settings group is enabled but the buzzer-time group is not, and the roles of the
// two switches are reversed.
TEST_F(ResponseTest, ConfigurationOverUsbLeavesTheBuzzerTimeGroupDisabled) {
    ConnectUsb();
    for (int id : kSettingsControls) {
        EXPECT_TRUE(ui.IsEnabled(id)) << id;
    }
    for (int id : kBuzzTimeControls) {
        EXPECT_FALSE(ui.IsEnabled(id)) << id;
    }
    EXPECT_TRUE(ui.IsEnabled(IDC_USB_SWITCH));
    EXPECT_FALSE(ui.IsEnabled(IDC_COM_SWITCH));
    EXPECT_EQ(ui.timers, (std::map<int, int>{{TIMER_HEARTBEAT, 1000}}));
}

TEST_F(ResponseTest, OutOfRangeValuesLeaveTheirControlsAlone) {
    Affixes affixes;
    affixes.texts = {"", "OLD", "", "", "", ""};
    affixes.enter = {true, false, false};
    // The first configuration sets known values: format 0, buzzer 1, all tracks 1, swipe Enter 1,
    // T1 suffix "OLD" with its Enter box checked. The out-of-range answer must then leave those
    // values in place.
    ConnectCom(ConfigData(0x00, 1, 1, 1, 1, 1, affixes));

    // Format 0x21 reads as AAMVA; buzzer 5, track 2 value 2 and swipe Enter 7 change nothing.
    Bytes data = ConfigData(0x21, 5, 0, 2, 0, 7);
    Serial(ReaderFrame(CMD_READ_CONFIG, data));

    EXPECT_TRUE(ui.GetCheck(IDC_FORMAT_AAMVA));
    // Buzzer 5 is neither value the dialog knows, so ON from the earlier buzzer 1 stays checked.
    EXPECT_TRUE(ui.GetCheck(IDC_BUZZER_ON));
    // Track 1 value 0 is in range and selects Disable, while track 2 value 2 keeps the earlier
    // Enable.
    EXPECT_EQ(ui.GetSelection(IDC_TRACK1_ENABLE), 0);
    EXPECT_EQ(ui.GetSelection(IDC_TRACK2_ENABLE), 1);
    EXPECT_TRUE(ui.GetCheck(IDC_SWIPE_ENTER));
    // A suffix field with length 0 empties the edit and leaves its Enter box.
    EXPECT_EQ(ui.GetText(IDC_T1_SUFFIX), "");
    EXPECT_TRUE(ui.GetCheck(IDC_T1_ENTER));

    // The next tracks frame still carries track 2 enabled.
    serial.writes.clear();
    // A change on track 1 resends the whole tracks frame. The expected bytes prove the stored
    // track 2 value was not overwritten by the 2 just received.
    dlg.OnSettingControl(IDC_TRACK1_ENABLE);
    ASSERT_EQ(serial.writes.size(), 1u);
    EXPECT_EQ(serial.writes[0], Hex("AA BB 00 08 01 00 03 00 01 00 03 AB"));
}

// One acknowledgement case: the command code, its result byte, the swipe Enter value the dialog is
// waiting on, and the notice text expected.
struct AckCase {
    std::uint16_t command;
    std::uint8_t result;
    bool swipeEnter;
    const char* text;
};

// In the table a result of 0 gives the success text and 1 the failure text. The swipe Enter
// command has two success texts, chosen by the pending request.
TEST_F(ResponseTest, AcknowledgementTexts) {
    const AckCase cases[] = {
        {CMD_SET_CARD_FORMAT, 0, false, "Card type is set success"},
        {CMD_SET_CARD_FORMAT, 1, false, "Card type is set fail"},
        {CMD_SET_BUZZER, 0, false, "Buzzer set success"},
        {CMD_SET_BUZZER, 1, false, "Buzzer set fail"},
        {CMD_SET_TRACKS, 0, false, "Track set success"},
        {CMD_SET_TRACKS, 1, false, "Track set fail"},
        {CMD_SET_AFFIXES, 0, false, "Before the suffix set OK"},
        {CMD_SET_AFFIXES, 1, false, "Before the suffix setting failure"},
        {CMD_RESTORE_DEFAULTS, 1, false, "Restore the default Settings to fail"},
        {CMD_SET_SWIPE_ENTER, 0, true, "add swip data enter OK"},
        {CMD_SET_SWIPE_ENTER, 0, false, "Cancel swip data enter OK"},
        {CMD_SET_SWIPE_ENTER, 1, true, "Set swip data enter fail"},
    };
    ConnectCom();
    for (const AckCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The pending SwipeEnter value picks "add" or "Cancel" for a successful swipe Enter
        // acknowledgement.
        DialogTestAccess::Pending(dlg).Asked(Setting::SwipeEnter) = c.swipeEnter;
        // textMode is cleared before each frame, so the check after it proves that handling the
        // acknowledgement sets it back to true.
        DialogTestAccess::Log(dlg).textMode = false;
        Serial(Ack(c.command, c.result));
        EXPECT_EQ(Notice(), c.text);
        EXPECT_TRUE(dlg.Log().textMode);
    }
}

// For each requested state, a failed acknowledgement must return the box to the opposite state,
// which is the state before the click.
TEST_F(ResponseTest, FailedSwipeEnterPutsTheBoxBack) {
    ConnectCom();
    for (bool requested : {true, false}) {
        ui.SetCheck(IDC_SWIPE_ENTER, requested);
        // The click sends the swipe Enter command and records the requested value as pending,
        // which the failure acknowledgement then undoes.
        dlg.OnSettingControl(IDC_SWIPE_ENTER);
        Serial(Ack(CMD_SET_SWIPE_ENTER, 1));
        EXPECT_EQ(ui.GetCheck(IDC_SWIPE_ENTER), !requested);
    }
}

TEST_F(ResponseTest, UnknownCodesChangeNothing) {
    ConnectCom();
    for (std::uint16_t code :
         {std::uint16_t{7}, std::uint16_t{8}, std::uint16_t{11}, std::uint16_t{0x0103}}) {
        SCOPED_TRACE(code);
        // The notice is set to "before" and textMode cleared, so any handling of the unknown code
        // would show up in one of the checks.
        ui.SetText(IDC_NOTIFY_TEXT, "before");
        DialogTestAccess::Log(dlg).textMode = false;
        Serial(ReaderFrame(code, {0x01}));
        EXPECT_FALSE(dlg.Log().textMode);
        EXPECT_EQ(Notice(), "before");
        EXPECT_EQ(dlg.Parser().Record().data[0], 0x01);  // data not cleared either
    }
}

TEST_F(ResponseTest, HeartbeatReplyOnlyMarksTheLinkAlive) {
    ConnectCom();
    // Three silent heartbeat ticks leave the miss count raised. The reply must reset it to 0
    // without touching the notice or the display.
    Tick(TIMER_HEARTBEAT, 3);
    ui.SetText(IDC_NOTIFY_TEXT, "before");
    Serial(ReaderFrame(CMD_HEARTBEAT, {}));
    EXPECT_EQ(dlg.HeartbeatMisses(), 0);
    EXPECT_TRUE(dlg.Log().textMode);
    EXPECT_EQ(Notice(), "before");
    EXPECT_EQ(Display(), "");
}

// Framed card data goes to the display followed by two CRLF pairs. It does not count as a swipe,
// so swipeCount stays 0.
TEST_F(ResponseTest, FramedCardDataIsShownWithoutSeparator) {
    ConnectCom();
    Serial(ReaderFrame(CMD_CARD_DATA, Ascii("ABC")));
    EXPECT_EQ(Display(), "ABC\r\n\r\n");
    EXPECT_EQ(dlg.Log().swipeCount, 0);
}

TEST_F(ResponseTest, FramedCardDataFillingTheWholeAreaIsShownWhole) {
    ConnectCom();
    // The card data is the full kMaxResponseData bytes, with digits cycling 0 to 9. All of it must
    // appear, with nothing cut off.
    Bytes card(kMaxResponseData);
    for (std::size_t i = 0; i < card.size(); ++i) {
        card[i] = static_cast<std::uint8_t>('0' + i % 10);
    }
    Serial(ReaderFrame(CMD_CARD_DATA, card));
    EXPECT_EQ(Display(), std::string(card.begin(), card.end()) + "\r\n\r\n");
}

// A frame rejected at its end marker leaves its data in the record; a shorter
// frame after it must not pick those bytes up.
TEST_F(ResponseTest, BytesBeyondTheDataLengthReadAsZero) {
    // This first configuration has format 0x00, so ISO is checked. The rejected frame carries
    // 0x01, which would check AAMVA if it were ever used.
    ConnectCom(ConfigData(0x00, 1, 1, 1, 1, 1));
    Bytes rejected = ReaderFrame(CMD_READ_CONFIG, ConfigData(0x01, 1, 1, 1, 1, 1));
    rejected.back() = 0x00;  // bad end marker
    DialogTestAccess::Log(dlg).textMode = false;
    Serial(rejected);
    // The bad end marker stopped the frame from being acted on, but its data still sits in the
    // record, with data[0] equal to 0x01.
    ASSERT_EQ(dlg.Parser().Record().data[0], 0x01);

    // The tracks acknowledgement has no data. If the stale data[0] of 0x01 were read as its
    // result, it would show "Track set fail". Showing "success" proves bytes beyond the length
    // read as 0.
    Serial(ReaderFrame(CMD_SET_TRACKS, {}));
    EXPECT_EQ(Notice(), "Track set success");

    // A configuration answer shorter than a configuration is none, whatever the
    // rejected frame left behind.
    DialogTestAccess::Log(dlg).textMode = false;
    Serial(rejected);
    Serial(ReaderFrame(CMD_READ_CONFIG, {}));
    // The empty configuration answer completes nothing, so ISO stays checked and AAMVA does not
    // pick up the stale 0x01.
    EXPECT_TRUE(ui.GetCheck(IDC_FORMAT_ISO));
    EXPECT_FALSE(ui.GetCheck(IDC_FORMAT_AAMVA));
    EXPECT_EQ(Notice(), "Track set success");
}

// Shorter than the 150 bytes of a configuration: an echo of the query, or a line that
// loops back. It fills nothing and completes nothing; the probe goes on.
TEST_F(ResponseTest, ConfigurationAnswerShorterThanAConfigurationIsNoAnswer) {
    // One listed port that answers and a reported count of 2. A single probe tick opens the port
    // and leaves the dialog in its connecting state.
    ports.names = {"/dev/ttyUSB0"};
    ports.count = 2;
    serial.answering = {"/dev/ttyUSB0"};
    dlg.OnComSwitch();
    Tick(TIMER_COM_PROBE);
    ASSERT_EQ(Notice(), "Tarvik is connecting . . .");
    Affixes affixes;
    affixes.texts = {"P", "S", "", "", "", ""};
    const Bytes full = ConfigData(0x01, 0, 1, 1, 1, 1, affixes);
    // A configuration is 150 bytes, so every prefix cut below is one byte or more short of it.
    ASSERT_EQ(full.size(), 150u);
    // Each truncated answer must fill no control, keep the COM switch captioned "ON", leave
    // textMode false, and leave only the 250 ms probe timer running.
    for (std::size_t length : {0u, 1u, 6u, 30u, 149u}) {
        SCOPED_TRACE(length);
        Serial(
            ReaderFrame(CMD_READ_CONFIG,
                        Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length))));
        EXPECT_EQ(Notice(), "Tarvik is connecting . . .");
        EXPECT_EQ(ui.GetText(IDC_COM_SWITCH), "ON");
        EXPECT_FALSE(ui.GetCheck(IDC_FORMAT_AAMVA));
        EXPECT_FALSE(ui.GetCheck(IDC_SWIPE_ENTER));
        EXPECT_EQ(ui.GetText(IDC_T1_PREFIX), "");
        EXPECT_FALSE(ui.IsEnabled(IDC_FORMAT_ISO));
        EXPECT_FALSE(dlg.Log().textMode);
        EXPECT_EQ(ui.timers, (std::map<int, int>{{TIMER_COM_PROBE, 250}}));
    }
    // The whole 150 bytes completes the probe, proving the earlier short answers did not spoil the
    // parse.
    Serial(ReaderFrame(CMD_READ_CONFIG, full));
    EXPECT_EQ(Notice(), "Tarvik connection is successful");
    EXPECT_TRUE(ui.GetCheck(IDC_FORMAT_AAMVA));
    EXPECT_EQ(ui.GetText(IDC_T1_PREFIX), "P");
}

TEST_F(ResponseTest, RestoreDefaultsRoundTrip) {
    Affixes affixes;
    affixes.texts = {"", "X", "", "Y", "", "Z"};
    affixes.enter = {true, true, true};
    ConnectCom(ConfigData(0x01, 1, 1, 1, 1, 1, affixes));
    serial.writes.clear();

    // Restoring defaults marks a reset pending, clears textMode, unchecks the format and buzzer
    // radio buttons, and writes one frame.
    dlg.OnRestoreDefaults();
    EXPECT_TRUE(dlg.Pending().reset);
    EXPECT_FALSE(dlg.Log().textMode);
    for (int id :
         {IDC_FORMAT_ISO, IDC_FORMAT_AAMVA, IDC_FORMAT_CADMV, IDC_BUZZER_ON, IDC_BUZZER_OFF}) {
        EXPECT_FALSE(ui.GetCheck(id)) << id;
    }
    ASSERT_EQ(serial.writes.size(), 1u);
    EXPECT_EQ(serial.writes[0], Hex("AA BB 00 05 01 00 05 04 AB"));

    const int affixEdits[] = {IDC_T1_PREFIX, IDC_T1_SUFFIX, IDC_T2_PREFIX,
                              IDC_T2_SUFFIX, IDC_T3_PREFIX, IDC_T3_SUFFIX};
    for (int id : affixEdits) {
        ui.LimitText(id, 0);  // so the acknowledgement's own limit shows
    }
    // A successful acknowledgement unchecks the three track Enter boxes and the swipe box, sets
    // each affix edit's limit back to 20, and starts a 200 ms requery timer.
    Serial(Ack(CMD_RESTORE_DEFAULTS, 0));
    EXPECT_EQ(Notice(), "Restore the default Settings");
    for (int id : {IDC_T1_ENTER, IDC_T2_ENTER, IDC_T3_ENTER, IDC_SWIPE_ENTER}) {
        EXPECT_FALSE(ui.GetCheck(id)) << id;
    }
    for (int id : affixEdits) {
        EXPECT_EQ(ui.Get(id).limit, 20) << id;
    }
    EXPECT_EQ(ui.timers.at(TIMER_REQUERY), 200);

    // The requery timer fires once: its tick stops it, writes the configuration query, and clears
    // textMode while it waits for the answer.
    Tick(TIMER_REQUERY);
    EXPECT_FALSE(ui.Running(TIMER_REQUERY));
    EXPECT_EQ(serial.writes.back(), ConfigQuery());
    EXPECT_FALSE(dlg.Log().textMode);

    // The re-read fills the controls and is not taken for a new connection.
    ui.StopTimer(TIMER_HEARTBEAT);
    // The re-read consumes the pending reset and fills the controls: format 0 checks ISO and
    // buzzer 0 checks OFF. The notice keeps the restore text.
    Serial(ReaderFrame(CMD_READ_CONFIG, ConfigData(0x00, 0, 1, 1, 1, 0)));
    EXPECT_FALSE(dlg.Pending().reset);
    EXPECT_TRUE(ui.GetCheck(IDC_FORMAT_ISO));
    EXPECT_TRUE(ui.GetCheck(IDC_BUZZER_OFF));
    EXPECT_EQ(Notice(), "Restore the default Settings");
    EXPECT_FALSE(ui.Running(TIMER_HEARTBEAT));
}

// Over USB the requery goes out as a HID report whose first 9 payload bytes are the configuration
// query. Unlike the serial write, it leaves textMode true.
TEST_F(ResponseTest, RequeryOverUsbIsAReportAndKeepsTextMode) {
    ConnectUsb();
    hid.reports.clear();
    Usb(Ack(CMD_RESTORE_DEFAULTS, 0));
    ASSERT_TRUE(ui.Running(TIMER_REQUERY));
    Tick(TIMER_REQUERY);
    ASSERT_EQ(hid.reports.size(), 1u);
    EXPECT_EQ(hid.Payload(0, 9), ConfigQuery());
    EXPECT_TRUE(dlg.Log().textMode);
    EXPECT_FALSE(ui.Running(TIMER_REQUERY));
}

TEST_F(ResponseTest, FailedRestoreKeepsThePendingFlagForTheNextConfiguration) {
    ConnectCom();
    dlg.OnRestoreDefaults();
    ui.Enable(IDC_RESET, false);
    // The failed acknowledgement re-enables the reset button. It keeps the reset pending and
    // starts no requery.
    Serial(Ack(CMD_RESTORE_DEFAULTS, 1));
    EXPECT_TRUE(ui.IsEnabled(IDC_RESET));
    EXPECT_TRUE(dlg.Pending().reset);
    EXPECT_FALSE(ui.Running(TIMER_REQUERY));

    ui.SetText(IDC_NOTIFY_TEXT, "before");
    // The next configuration consumes the pending reset as if it were the re-read: it fills the
    // controls and leaves the notice alone.
    Serial(ReaderFrame(CMD_READ_CONFIG, ConfigData(0, 1, 1, 1, 1, 0)));
    EXPECT_FALSE(dlg.Pending().reset);
    EXPECT_EQ(Notice(), "before");
    // With no reset pending, a configuration answer sets the connection-success notice again.
    Serial(ReaderFrame(CMD_READ_CONFIG, ConfigData(0, 1, 1, 1, 1, 0)));
    EXPECT_EQ(Notice(), "Tarvik connection is successful");
}

}  // namespace
}  // namespace tarvik::test
