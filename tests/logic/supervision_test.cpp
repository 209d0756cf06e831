/*
 * Tests how the dialog supervises its links. It covers COM probing through the listed ports, the
 * USB search and handshake timers, heartbeat loss, switch clicks, device arrival and removal,
 * reports and failures that arrive from a link that has ended, and what closing the dialog sends.
 * ExpectIdle checks the disconnected state that every way of ending a link must reach. Some tests
 * build their own fakes and dialog so that probe or link state cannot carry over from one case to
 * the next.
 */
#include "dialog_fixture.h"

#include <functional>

namespace tarvik::test {
namespace {

using SupervisionTest = DialogTest;

constexpr char kUsbTimeOutBox[] = "Check whether the device is connected \r\nto the computer.";
constexpr char kHandshakeBox[] = "Device communication failed \r\nplease check the device.";

// Counts how many recorded writes equal the given frame exactly.
int CountOf(const std::vector<Bytes>& writes, const Bytes& frame) {
    return static_cast<int>(std::count(writes.begin(), writes.end(), frame));
}

// Both switches offered again, and nothing of the last configuration left on show.
void ExpectIdle(const FakeControls& ui) {
    for (int id : {IDC_COM_SWITCH, IDC_USB_SWITCH}) {
        EXPECT_EQ(ui.GetText(id), "ON") << id;
        EXPECT_TRUE(ui.IsEnabled(id)) << id;
    }
    for (int id : kSettingsControls) {
        EXPECT_FALSE(ui.IsEnabled(id)) << id;
        EXPECT_FALSE(ui.GetCheck(id)) << id;
    }
    for (int id : kBuzzTimeControls) {
        EXPECT_FALSE(ui.IsEnabled(id)) << id;
    }
    for (int id : {IDC_TRACK1_ENABLE, IDC_TRACK2_ENABLE, IDC_TRACK3_ENABLE}) {
        EXPECT_EQ(ui.GetSelection(id), -1) << id;
    }
    for (int id : {IDC_T1_PREFIX, IDC_T1_SUFFIX, IDC_T2_PREFIX, IDC_T2_SUFFIX, IDC_T3_PREFIX,
                   IDC_T3_SUFFIX, IDC_BUZZ_TIME}) {
        EXPECT_EQ(ui.GetText(id), "") << id;
    }
}

// A configuration that leaves something to clear in every settings control.
Bytes FullConfig() {
    Affixes affixes;
    affixes.texts = {"P1", "S1", "P2", "S2", "P3", "S3"};
    affixes.enter = {true, true, true};
    // Format 0x01 checks AAMVA, buzzer 0 checks OFF, every track is enabled, every affix has text
    // and every Enter box is checked.
    return ConfigData(0x01, 0, 1, 1, 1, 1, affixes);
}

// One probe scenario: the listed port names, the port count reported, which ports the fake can
// open, the tick on which the time-out box appears, the ports opened in order, and how many
// configuration queries were written.
struct ProbeCase {
    const char* name;
    std::vector<std::string> names;
    int count;
    std::set<std::string> answering;
    int boxTick;
    std::vector<std::string> opened;
    int queries;
};

// The reader never answers here: the ports are probed until the list runs out.
TEST_F(SupervisionTest, ComProbingGivesUpAfterTheListedPorts) {
    // With a count of 2, one silent port takes 9 ticks and gets 6 queries. With two dead ports
    // ahead and a count of 4, all three are tried, only the answering one gets a query, and the
    // box comes on tick 5. With nothing listed the box comes on the first tick.
    const ProbeCase cases[] = {
        {"silent port, count 2", {"/dev/ttyUSB0"}, 2, {"/dev/ttyUSB0"}, 9, {"/dev/ttyUSB0"}, 6},
        {"two dead ports ahead, count 4",
         {"/dev/ttyS4", "/dev/ttyS5", "/dev/ttyUSB0"},
         4,
         {"/dev/ttyUSB0"},
         5,
         {"/dev/ttyS4", "/dev/ttyS5", "/dev/ttyUSB0"},
         1},
        {"nothing listed, count 0", {}, 0, {}, 1, {}, 0},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds fresh fakes and a fresh dialog, since a finished probe leaves
        // Probe().count at 2, and that changes the next round.
        CallLog log;
        FakeControls ui(log);
        FakeSerial serial(log);
        FakePorts ports;
        FakeHid hid(log);
        CTarvikDlg dlg(ui, serial, ports, hid);
        dlg.InitDialog();
        ports.names = c.names;
        ports.count = c.count;
        serial.answering = c.answering;

        dlg.OnComSwitch();
        EXPECT_FALSE(ui.IsEnabled(IDC_COM_SWITCH));
        EXPECT_FALSE(ui.IsEnabled(IDC_USB_SWITCH));
        EXPECT_EQ(ui.timers.at(TIMER_COM_PROBE), 250);
        int tick = 0;
        // The limit of 50 ticks keeps a probe that never gives up from looping forever.
        while (ui.boxes.empty() && tick < 50) {
            ++tick;
            dlg.OnTimer(TIMER_COM_PROBE);
        }
        EXPECT_EQ(tick, c.boxTick);
        EXPECT_EQ(serial.opens, c.opened);
        EXPECT_EQ(CountOf(serial.writes, ConfigQuery()), c.queries);
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].text, kComTimeOutBox);
        EXPECT_EQ(ui.boxes[0].title, "Warning");
        EXPECT_EQ(ui.GetText(IDC_NOTIFY_TEXT), "Connection time out !");
        EXPECT_TRUE(ui.timers.empty());
        EXPECT_FALSE(serial.isOpen);
        EXPECT_FALSE(dlg.Probe().comOpen);
        EXPECT_TRUE(ui.IsEnabled(IDC_COM_SWITCH));
        EXPECT_TRUE(ui.IsEnabled(IDC_USB_SWITCH));
        EXPECT_EQ(dlg.Probe().count, 2);
    }
}

TEST_F(SupervisionTest, SilentPortIsGivenUpOnItsSixthTickAndASecondClickEndsSooner) {
    ports.names = {"/dev/ttyUSB0"};
    ports.count = 2;
    serial.answering = {"/dev/ttyUSB0"};
    dlg.OnComSwitch();
    // Five ticks keep the answering port open and querying; the sixth gives it up and closes it.
    Tick(TIMER_COM_PROBE, 5);
    EXPECT_TRUE(serial.isOpen);
    EXPECT_EQ(Notice(), "Tarvik is connecting . . .");
    Tick(TIMER_COM_PROBE);
    EXPECT_FALSE(serial.isOpen);
    EXPECT_EQ(ui.traces, (std::vector<std::string>{"init disconnect"}));
    Tick(TIMER_COM_PROBE, 3);
    ASSERT_EQ(ui.boxes.size(), 1u);

    // The count stands at 2 after a time-out, so the next round is shorter.
    dlg.OnComSwitch();
    Tick(TIMER_COM_PROBE, 6);
    EXPECT_EQ(ui.boxes.size(), 1u);
    Tick(TIMER_COM_PROBE);
    EXPECT_EQ(ui.boxes.size(), 2u);
}

// A full list reports 257: the probe reaches past the last slot before it gives up.
TEST_F(SupervisionTest, AFullPortListIsProbedWithoutReadingPastIt) {
    for (std::size_t i = 0; i < kComPortSlots; ++i) {
        ports.names.push_back("/dev/ttyUSB" + std::to_string(i));
        serial.answering.insert(ports.names.back());
    }
    // Every slot is filled and the count reports one more than there are slots. The probe must
    // open each slot once and never read past the list.
    ports.count = static_cast<int>(kComPortSlots) + 1;
    dlg.OnComSwitch();
    int ticks = 0;
    while (ui.boxes.empty() && ticks < 2000) {
        ++ticks;
        Tick(TIMER_COM_PROBE);
    }
    EXPECT_EQ(serial.opens.size(), kComPortSlots);
    EXPECT_EQ(ui.boxes.size(), 1u);
    EXPECT_FALSE(dlg.Probe().comOpen);
}

// A port being given up may still hand over a byte or see a tick while it closes;
// neither may bring the link back.
TEST_F(SupervisionTest, WhatArrivesWhileAProbedPortClosesIsNotActedOn) {
    ports.names = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    ports.count = 3;
    serial.answering = {"/dev/ttyUSB0"};
    dlg.OnComSwitch();
    Tick(TIMER_COM_PROBE, 5);
    const Bytes answer = ReaderFrame(CMD_READ_CONFIG, ConfigData(0, 1, 1, 1, 1, 0));
    // All but the last byte of a valid configuration answer arrive, so one more byte would
    // complete it.
    Serial(Bytes(answer.begin(), answer.end() - 1));
    // The fake runs this while the port closes, handing over the final byte and a probe tick in
    // the middle of the close.
    serial.whileClosing = [&] {
        dlg.OnSerialByte(answer.back());
        dlg.OnTimer(TIMER_COM_PROBE);
    };
    Tick(TIMER_COM_PROBE);  // the fifth repetition gives the port up

    EXPECT_EQ(serial.closes, 1);
    EXPECT_FALSE(dlg.Probe().comOpen);
    EXPECT_EQ(ui.GetText(IDC_COM_SWITCH), "ON");
    // The COM switch stays disabled and the 250 ms probe timer keeps running, because probing
    // continues.
    EXPECT_FALSE(ui.IsEnabled(IDC_COM_SWITCH));
    EXPECT_NE(Notice(), "Tarvik connection is successful");
    EXPECT_EQ(ui.timers, (std::map<int, int>{{TIMER_COM_PROBE, 250}}));
    for (int id : kSettingsControls) {
        EXPECT_FALSE(ui.IsEnabled(id)) << id;
    }
    // Probing goes on with the next entry.
    Tick(TIMER_COM_PROBE);
    EXPECT_EQ(serial.opens, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"}));
}

// A loopback plug answers every query with the query itself, a frame of the right code
// with no data: the port is given up as a silent one is, and the probe goes on.
TEST_F(SupervisionTest, APortThatEchoesIsNotTakenForTheReader) {
    ports.names = {"/dev/ttyS0", "/dev/ttyUSB0"};
    ports.count = 3;
    serial.answering = {"/dev/ttyS0", "/dev/ttyUSB0"};
    dlg.OnComSwitch();
    for (int tick = 0; tick < 6; ++tick) {
        Tick(TIMER_COM_PROBE);
        if (serial.isOpen) {
            ASSERT_FALSE(serial.writes.empty());
            // Each query written is fed straight back as the port's answer.
            Serial(serial.writes.back());
        }
        EXPECT_NE(Notice(), "Tarvik connection is successful") << "tick " << tick;
        EXPECT_EQ(ui.GetText(IDC_COM_SWITCH), "ON");
    }
    // Six queries are written to the echoing port before it is given up and closed once.
    EXPECT_EQ(serial.writes.size(), 6u);
    EXPECT_EQ(serial.closes, 1);
    EXPECT_FALSE(dlg.Probe().comOpen);

    Tick(TIMER_COM_PROBE);
    EXPECT_EQ(serial.opens, (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyUSB0"}));
    // The next port gives a real configuration, which completes the connection.
    Serial(ReaderFrame(CMD_READ_CONFIG, ConfigData(0, 1, 1, 1, 1, 0)));
    EXPECT_EQ(Notice(), "Tarvik connection is successful");
    EXPECT_EQ(ui.GetText(IDC_COM_SWITCH), "OFF");
}

TEST_F(SupervisionTest, ReaderAnsweringOnTheSecondPortCompletesTheConnection) {
    ports.names = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    ports.count = 3;
    serial.answering = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    dlg.OnComSwitch();
    // Six ticks exhaust the silent first port; the seventh opens the second. Each opened port
    // starts its own monitor.
    Tick(TIMER_COM_PROBE, 7);
    EXPECT_EQ(serial.opens, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"}));
    EXPECT_EQ(serial.monitorStarts, 2);
    Serial(ReaderFrame(CMD_READ_CONFIG, ConfigData(0, 1, 1, 1, 1, 0)));

    EXPECT_EQ(ui.timers, (std::map<int, int>{{TIMER_HEARTBEAT, 1000}}));
    EXPECT_EQ(dlg.Probe().portIndex, 0);
    EXPECT_EQ(ui.GetText(IDC_COM_SWITCH), "OFF");
    EXPECT_TRUE(ui.IsEnabled(IDC_COM_SWITCH));
    EXPECT_EQ(ui.GetText(IDC_USB_SWITCH), "ON");
    EXPECT_FALSE(ui.IsEnabled(IDC_USB_SWITCH));
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(SupervisionTest, SerialHeartbeatLossOnTheSeventhTickAndRecoveryByCardText) {
    ConnectCom(FullConfig());
    serial.writes.clear();
    Tick(TIMER_HEARTBEAT, 5);
    // Five silent ticks have passed. The card text resets the miss count to 0.
    Serial("%B1234?");  // card text is a sign of life
    EXPECT_EQ(dlg.HeartbeatMisses(), 0);
    Quiet();
    Tick(TIMER_HEARTBEAT, 6);
    EXPECT_TRUE(dlg.Probe().comOpen);
    EXPECT_TRUE(serial.isOpen);

    log.clear();
    Tick(TIMER_HEARTBEAT);
    // Twelve heartbeats are written: five before the card text and seven after it, the last one on
    // the tick that declares the loss.
    EXPECT_EQ(CountOf(serial.writes, ToBytes(HeartbeatFrame())), 12);
    // On the losing tick the heartbeat is still written before the timer stops and the port
    // closes.
    EXPECT_EQ(log, (CallLog{"serial write", "stop timer 2", "serial close"}));
    EXPECT_EQ(ui.traces, (std::vector<std::string>{"heartNumber disconnect"}));
    EXPECT_FALSE(dlg.Probe().comOpen);
    EXPECT_EQ(dlg.HeartbeatMisses(), 1);
    EXPECT_EQ(Notice(), "Please connect device . . .");
    EXPECT_TRUE(ui.timers.empty());
    EXPECT_TRUE(ui.boxes.empty());
    ExpectIdle(ui);
}

TEST_F(SupervisionTest, UsbHeartbeatNeverDeclaresALoss) {
    ConnectUsb();
    hid.reports.clear();
    // Over USB each of 30 ticks sends a heartbeat report, and none of them ends the link.
    Tick(TIMER_HEARTBEAT, 30);
    ASSERT_EQ(hid.reports.size(), 30u);
    EXPECT_EQ(hid.Payload(29, 9), ToBytes(HeartbeatFrame()));
    EXPECT_TRUE(hid.open);
    EXPECT_EQ(ui.GetText(IDC_USB_SWITCH), "OFF");
}

TEST_F(SupervisionTest, ComSwitchOffDisconnects) {
    ConnectCom(FullConfig());
    // The buzzer time text is set so that ExpectIdle can show the disconnect empties it.
    ui.SetText(IDC_BUZZ_TIME, "25");
    Tick(TIMER_HEARTBEAT, 2);
    serial.writes.clear();
    dlg.OnComSwitch();
    // Switching COM off writes nothing, closes the port and resets the miss count.
    EXPECT_TRUE(serial.writes.empty());
    EXPECT_FALSE(serial.isOpen);
    EXPECT_FALSE(dlg.Probe().comOpen);
    EXPECT_EQ(dlg.HeartbeatMisses(), 0);
    EXPECT_TRUE(ui.timers.empty());
    EXPECT_EQ(Notice(), "Please connect device . . .");
    ExpectIdle(ui);
}

TEST_F(SupervisionTest, UsbSearchGivesUpAfterTwentyOneSearches) {
    // The click searches once and starts a 500 ms retry timer. The twentieth tick makes the 21st
    // search, fails, and shows the box.
    dlg.OnUsbSwitch();
    EXPECT_EQ(Notice(), "Tarvik is connecting . . .");
    EXPECT_FALSE(ui.IsEnabled(IDC_COM_SWITCH));
    EXPECT_FALSE(ui.IsEnabled(IDC_USB_SWITCH));
    EXPECT_EQ(ui.timers.at(TIMER_USB_RETRY), 500);
    Tick(TIMER_USB_RETRY, 19);
    EXPECT_TRUE(ui.boxes.empty());
    Tick(TIMER_USB_RETRY);
    EXPECT_EQ(hid.searches, 21);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, kUsbTimeOutBox);
    EXPECT_EQ(ui.boxes[0].title, "Warning");
    EXPECT_EQ(Notice(), "Connection time out !");
    EXPECT_TRUE(ui.timers.empty());
    EXPECT_EQ(dlg.Usb().retryCount, 0);
    ExpectIdle(ui);
}

TEST_F(SupervisionTest, HandshakeFailsOnTheEighthTick) {
    // The reader is found on the click. The click and each of the seven ticks send one query,
    // giving eight reports.
    hid.script = {true};
    dlg.OnUsbSwitch();
    EXPECT_TRUE(dlg.Usb().devicePresent);
    EXPECT_TRUE(ui.IsEnabled(IDC_USB_SWITCH));  // found by the click
    EXPECT_EQ(ui.timers.at(TIMER_USB_HANDSHAKE), 500);
    Tick(TIMER_USB_HANDSHAKE, 7);
    ASSERT_EQ(hid.reports.size(), 8u);
    for (std::size_t i = 0; i < hid.reports.size(); ++i) {
        EXPECT_EQ(hid.Payload(i, 9), ConfigQuery());
    }
    EXPECT_TRUE(ui.boxes.empty());

    log.clear();
    // The eighth tick sends no query. It gives up instead and shows the handshake failure box.
    Tick(TIMER_USB_HANDSHAKE);
    EXPECT_EQ(hid.reports.size(), 8u);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, kHandshakeBox);
    EXPECT_EQ(ui.boxes[0].title, "Warning");
    // The box comes first; the link closes once it is dismissed.
    EXPECT_EQ(log, (CallLog{"stop timer 5", "box", "hid close", "stop timer 2"}));
    EXPECT_FALSE(hid.open);
    EXPECT_FALSE(dlg.Usb().devicePresent);
    EXPECT_EQ(Notice(), "Please connect device . . .");
    EXPECT_TRUE(ui.timers.empty());
    ExpectIdle(ui);
}

TEST_F(SupervisionTest, ReaderFoundByARetryTickKeepsRestartingItsHandshake) {
    // The click finds nothing, so the reader is found only by a retry tick. From then on the retry
    // and handshake timers both run.
    hid.script = {false};
    hid.foundByDefault = true;
    dlg.OnUsbSwitch();
    // Forty rounds of ticks give no failure box. The handshake keeps restarting, the switches stay
    // disabled, and the retry timer is still running.
    for (int i = 0; i < 40; ++i) {
        Tick(TIMER_USB_RETRY);
        Tick(TIMER_USB_HANDSHAKE);
    }
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_FALSE(ui.IsEnabled(IDC_USB_SWITCH));
    EXPECT_FALSE(ui.IsEnabled(IDC_COM_SWITCH));
    EXPECT_TRUE(ui.Running(TIMER_USB_RETRY));

    // A real answer still connects, leaving only the heartbeat timer.
    Usb(ReaderFrame(CMD_READ_CONFIG, ConfigData(0, 1, 1, 1, 1, 0)));
    EXPECT_EQ(ui.timers, (std::map<int, int>{{TIMER_HEARTBEAT, 1000}}));
    EXPECT_EQ(ui.GetText(IDC_USB_SWITCH), "OFF");
    EXPECT_TRUE(ui.IsEnabled(IDC_USB_SWITCH));
}

TEST_F(SupervisionTest, UsbSwitchDuringTheHandshakeClosesAtOnce) {
    hid.script = {true};
    dlg.OnUsbSwitch();
    const std::size_t sent = hid.reports.size();
    // A second click during the handshake closes the device at once and sends it nothing, not even
    // a disconnect frame.
    dlg.OnUsbSwitch();
    EXPECT_FALSE(hid.open);
    EXPECT_EQ(hid.reports.size(), sent);  // nothing told to the reader
    EXPECT_EQ(hid.searches, 1);
    ExpectIdle(ui);

    // The handshake timer is still running, and its next tick shows the handshake failure box.
    Tick(TIMER_USB_HANDSHAKE);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, kHandshakeBox);
}

// A USB handshake or search outlives its link when the link is switched off or
// unplugged. Starting the serial link ends them: a late tick would otherwise open
// the reader beside the serial link, or fail and take the serial link's state down.
TEST_F(SupervisionTest, StartingTheSerialLinkEndsAPendingUsbSearch) {
    for (bool unplug : {false, true}) {
        SCOPED_TRACE(unplug ? "unplugged" : "switched off");
        hid.script = {false};
        hid.foundByDefault = true;
        dlg.OnUsbSwitch();
        Tick(TIMER_USB_RETRY);  // found by a retry tick: both timers run
        ASSERT_TRUE(hid.open);
        if (unplug) {
            // Plugged in again, the reader is found by the next retry tick while the
            // COM switch stays enabled.
            dlg.OnDeviceChange(DeviceEvent::Removal, hid.readerPath);
            ASSERT_FALSE(hid.open);
            Tick(TIMER_USB_RETRY);
            ASSERT_TRUE(hid.open);
            ASSERT_TRUE(ui.IsEnabled(IDC_COM_SWITCH));
        } else {
            // The search disabled the USB switch, so the test enables it before clicking it off.
            ui.Enable(IDC_USB_SWITCH, true);
            dlg.OnUsbSwitch();
            ASSERT_FALSE(hid.open);
        }
        // Connecting over COM must close the reopened device and stop both USB timers, so no late
        // tick shows a box.
        ConnectCom();
        EXPECT_FALSE(hid.open);
        EXPECT_FALSE(ui.Running(TIMER_USB_RETRY));
        EXPECT_FALSE(ui.Running(TIMER_USB_HANDSHAKE));
        EXPECT_TRUE(ui.boxes.empty());
        EXPECT_EQ(ui.GetText(IDC_COM_SWITCH), "OFF");
        EXPECT_EQ(ui.GetText(IDC_USB_SWITCH), "ON");
        EXPECT_TRUE(dlg.Probe().comOpen);
        // The link is switched off and foundByDefault reset, so the next round starts from idle.
        dlg.OnComSwitch();  // off, for the next round
        hid.foundByDefault = false;
    }
}

// Unplugged during the handshake, the reader is found again by a retry tick and
// answers: the serial switch, enabled by the removal, is disabled again, as it is
// for every USB connection.
TEST_F(SupervisionTest, UsbConnectionAfterAnUnplugDisablesTheComSwitch) {
    // The reader is found by a retry tick, removed, and then found again by the next retry tick.
    hid.script = {false};
    hid.foundByDefault = true;
    dlg.OnUsbSwitch();
    Tick(TIMER_USB_RETRY);
    dlg.OnDeviceChange(DeviceEvent::Removal, hid.readerPath);
    ASSERT_TRUE(ui.IsEnabled(IDC_COM_SWITCH));
    Tick(TIMER_USB_RETRY);
    Usb(ReaderFrame(CMD_READ_CONFIG, ConfigData(0, 1, 1, 1, 1, 0)));
    ASSERT_EQ(ui.GetText(IDC_USB_SWITCH), "OFF");
    EXPECT_FALSE(ui.IsEnabled(IDC_COM_SWITCH));
}

TEST_F(SupervisionTest, UnrelatedDeviceEventsChangeNothing) {
    ConnectUsb(FullConfig());
    const std::string path = hid.readerPath;
    // None of these events is a removal of the connected reader's path, so the link stays up with
    // only its heartbeat running.
    dlg.OnDeviceChange(DeviceEvent::Other, path);
    dlg.OnDeviceChange(DeviceEvent::Other, "");
    dlg.OnDeviceChange(DeviceEvent::Arrival, "/dev/hidraw9");
    dlg.OnDeviceChange(DeviceEvent::Removal, "/dev/hidraw9");
    EXPECT_TRUE(dlg.Usb().devicePresent);
    EXPECT_TRUE(hid.open);
    EXPECT_EQ(ui.GetText(IDC_USB_SWITCH), "OFF");
    EXPECT_EQ(ui.timers, (std::map<int, int>{{TIMER_HEARTBEAT, 1000}}));

    // The switch captioned "OFF" disconnects rather than searching again.
    dlg.OnUsbSwitch();
    EXPECT_EQ(hid.searches, 1);
    EXPECT_FALSE(hid.open);
    ExpectIdle(ui);
}

TEST_F(SupervisionTest, RemovalOfTheReaderEndsTheUsbLink) {
    ConnectUsb(FullConfig());
    std::string upper = hid.readerPath;
    // The upper-cased path still ends the link, so paths are compared without regard to case.
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    dlg.OnDeviceChange(DeviceEvent::Removal, upper);
    EXPECT_FALSE(hid.open);
    EXPECT_FALSE(dlg.Usb().devicePresent);
    EXPECT_EQ(Notice(), "Please connect device . . .");
    EXPECT_TRUE(ui.timers.empty());
    EXPECT_TRUE(ui.boxes.empty());
    ExpectIdle(ui);

    // Once closed, a removal does nothing; an arrival marks the reader present.
    const int closes = hid.closes;
    dlg.OnDeviceChange(DeviceEvent::Removal, hid.readerPath);
    EXPECT_EQ(hid.closes, closes);
    dlg.OnDeviceChange(DeviceEvent::Arrival, hid.readerPath);
    EXPECT_TRUE(dlg.Usb().devicePresent);
}

// Input reports of 64 bytes, the last one padded with zeros, each with its zero byte.
std::vector<std::array<std::uint8_t, kHidReportSize>> Reports(const Bytes& bytes) {
    std::vector<std::array<std::uint8_t, kHidReportSize>> out;
    for (std::size_t at = 0; at < bytes.size(); at += kHidPayloadSize) {
        std::array<std::uint8_t, kHidReportSize> r{};
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                  bytes.begin() +
                      static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + kHidPayloadSize)),
                  r.begin());
        out.push_back(r);
    }
    return out;
}

// The configuration answer's reports wait in the hand-over while their link ends or is
// replaced; handled afterwards, they must not complete a connection on no link, whether
// the link ended after two of the three reports or before any.
TEST_F(SupervisionTest, AReportOfAnEndedLinkCompletesNothing) {
    const auto answer = Reports(ReaderFrame(CMD_READ_CONFIG, FullConfig()));
    ASSERT_EQ(answer.size(), 3u);
    // Four ways the link can end or be replaced, and whether the reader is found on the click or
    // only by a retry tick.
    const struct {
        const char* name;
        bool foundByClick;
        std::function<void(CTarvikDlg&, FakeHid&)> end;
    } cases[] = {
        {"USB switch click", true, [](CTarvikDlg& d, FakeHid&) { d.OnUsbSwitch(); }},
        {"udev removal", true,
         [](CTarvikDlg& d, FakeHid& h) { d.OnDeviceChange(DeviceEvent::Removal, h.readerPath); }},
        {"reads failed", true, [](CTarvikDlg& d, FakeHid& h) { d.OnUsbReaderGone(h.generation); }},
        {"new search by a retry tick", false,
         [](CTarvikDlg& d, FakeHid&) { d.OnTimer(TIMER_USB_RETRY); }},
    };
    for (const auto& c : cases) {
        // The link ends either after two of the three reports have been handled, or before any of
        // them.
        for (const std::size_t before : {std::size_t{2}, std::size_t{0}}) {
            SCOPED_TRACE(std::string(c.name) +
                         ", reports handled before: " + std::to_string(before));
            CallLog caseLog;
            FakeControls caseUi(caseLog);
            // The fresh controls are given the caption "ON", which the switch shows when
            // disconnected.
            caseUi.SetText(IDC_USB_SWITCH, "ON");
            FakeSerial caseSerial(caseLog);
            FakeHid caseHid(caseLog);
            CTarvikDlg d(caseUi, caseSerial, ports, caseHid);
            d.InitDialog();
            caseHid.script = {c.foundByClick};
            caseHid.foundByDefault = true;
            d.OnUsbSwitch();
            if (!c.foundByClick) {
                d.OnTimer(TIMER_USB_RETRY);
            }
            ASSERT_TRUE(caseHid.open);
            // The generation of the link the reports came from. The later reports are handed over
            // with it after that link is gone.
            const unsigned reading = caseHid.generation;
            for (std::size_t i = 0; i < before; ++i) {
                d.OnHidReport(answer[i].data(), reading);
            }
            c.end(d, caseHid);
            for (std::size_t i = before; i < answer.size(); ++i) {
                d.OnHidReport(answer[i].data(), reading);
            }

            EXPECT_NE(caseUi.GetText(IDC_NOTIFY_TEXT), "Tarvik connection is successful");
            EXPECT_EQ(caseUi.GetText(IDC_USB_SWITCH), "ON");
            EXPECT_FALSE(caseUi.Running(TIMER_HEARTBEAT));
            EXPECT_FALSE(caseUi.IsEnabled(IDC_FORMAT_ISO));
            EXPECT_FALSE(caseUi.GetCheck(IDC_BUZZER_OFF));

            // The link open now still connects with an answer of its own, whole.
            if (caseHid.open) {
                for (const auto& r : answer) {
                    d.OnHidReport(r.data(), caseHid.generation);
                }
                EXPECT_EQ(caseUi.GetText(IDC_NOTIFY_TEXT), "Tarvik connection is successful");
                EXPECT_EQ(caseUi.GetText(IDC_USB_SWITCH), "OFF");
            }
        }
    }
}

TEST_F(SupervisionTest, UsbSwitchCaptionedOffAlwaysDisconnects) {
    const struct {
        const char* name;
        bool linkOpen;
        bool present;
    } cases[] = {
        {"link closed behind the dialog", false, true},
        {"link closed, reader not known present", false, false},
        {"link open, reader not known present", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectUsb(FullConfig());
        const int searches = hid.searches;
        // The fakes are changed behind the dialog's back, so the click has to disconnect without
        // trusting the link state or presence.
        hid.open = c.linkOpen;
        DialogTestAccess::Usb(dlg).devicePresent = c.present;
        dlg.OnUsbSwitch();
        EXPECT_EQ(hid.searches, searches) << "no new search";
        EXPECT_FALSE(hid.open);
        EXPECT_FALSE(dlg.Usb().devicePresent);
        EXPECT_EQ(Notice(), "Please connect device . . .");
        EXPECT_TRUE(ui.timers.empty());
        ExpectIdle(ui);
    }
}

// The link's own failed reads stand in for a udev removal that may never come; when
// both come, the removal runs once.
TEST_F(SupervisionTest, FailedReadsAndUdevRemovalRunTheRemovalOnce) {
    for (const bool readsFirst : {true, false}) {
        SCOPED_TRACE(readsFirst ? "failed reads first" : "udev removal first");
        ConnectUsb(FullConfig());
        // The generation of the link being removed, reported by its failed reads.
        const unsigned gone = hid.generation;
        const int closes = hid.closes;
        log.clear();
        auto reads = [&] { dlg.OnUsbReaderGone(gone); };
        auto udev = [&] { dlg.OnDeviceChange(DeviceEvent::Removal, hid.readerPath); };
        if (readsFirst) {
            reads();
            udev();
        } else {
            udev();
            reads();
        }
        // Whichever comes first, the device is closed exactly once and the state reaches idle.
        EXPECT_EQ(hid.closes, closes + 1);
        EXPECT_EQ(std::count(log.begin(), log.end(), "hid close"), 1);
        EXPECT_FALSE(dlg.Usb().devicePresent);
        EXPECT_EQ(Notice(), "Please connect device . . .");
        EXPECT_TRUE(ui.timers.empty());
        EXPECT_TRUE(ui.boxes.empty());
        ExpectIdle(ui);
    }

    // A failure told by an earlier link leaves the one connected now alone.
    const unsigned earlier = hid.generation;
    // The new connection has a newer generation, so the stale report of failure must be ignored.
    ConnectUsb();
    dlg.OnUsbReaderGone(earlier);
    EXPECT_TRUE(hid.open);
    EXPECT_EQ(ui.GetText(IDC_USB_SWITCH), "OFF");
    EXPECT_TRUE(ui.Running(TIMER_HEARTBEAT));
}

TEST_F(SupervisionTest, CloseOverComSendsNothing) {
    ConnectCom();
    serial.writes.clear();
    log.clear();
    dlg.OnCancel();
    EXPECT_TRUE(serial.writes.empty());
    // Over COM, closing the dialog closes the port, stops both timers and ends the dialog, without
    // writing anything.
    EXPECT_EQ(log, (CallLog{"serial close", "stop timer 2", "stop timer 4", "end dialog"}));
}

TEST_F(SupervisionTest, CloseOverUsbSendsTheDisconnectFrameFirst) {
    ConnectUsb();
    hid.reports.clear();
    log.clear();
    dlg.OnCancel();
    // Over USB the disconnect report goes out first, with a 50 ms pause before the device is
    // closed.
    EXPECT_EQ(log, (CallLog{"hid report", "pause 50", "hid close", "stop timer 2", "stop timer 4",
                            "end dialog"}));
    ASSERT_EQ(hid.reports.size(), 1u);
    EXPECT_EQ(hid.Payload(0, 10), Hex("AA BB 00 06 01 00 07 00 06 AB"));
    EXPECT_FALSE(dlg.Usb().devicePresent);
}

TEST_F(SupervisionTest, CloseWhileIdleOnlyEndsTheDialog) {
    log.clear();
    dlg.OnCancel();
    // With no link open, closing only stops the timers and ends the dialog.
    EXPECT_EQ(log, (CallLog{"stop timer 2", "stop timer 4", "end dialog"}));
    EXPECT_TRUE(ui.ended);
}

}  // namespace
}  // namespace tarvik::test
