// Each part of the dialog on its own, against what it tells the others: the seams the
// dialog wires. The dialog's own tests cover what the parts do together.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "logic/card_text_routing.h"
#include "logic/dialog_settings.h"
#include "logic/link_supervision.h"

namespace tarvik::test {
namespace {

struct RecordingOwner : LinkSupervision::Owner {
    void Disconnected() override { told.push_back("disconnected"); }
    void LinkEnded() override { told.push_back("link ended"); }
    void LinkReplaced() override { told.push_back("link replaced"); }
    std::vector<std::string> told;
};

struct LinkPart : ::testing::Test {
    CallLog log;
    FakeControls ui{log};
    FakeSerial serial{log};
    FakePorts ports;
    FakeHid hid{log};
    RecordingOwner owner;
    LinkSupervision link{owner, ui, serial, ports, hid};
};

TEST_F(LinkPart, AProbeThatFindsNoReaderEndsItsLinksAndTellsTheOwnerSo) {
    ports.names = {"/dev/ttyUSB0"};
    ports.count = 1;
    serial.answering = {"/dev/ttyUSB0"};
    link.OnComSwitch();
    for (int i = 0; i < 8; ++i) {
        link.ComProbeTick();
    }
    EXPECT_FALSE(link.Probe().comOpen);
    EXPECT_FALSE(owner.told.empty());
    for (const std::string& t : owner.told) {
        EXPECT_EQ(t, "link ended");
    }
}

TEST_F(LinkPart, AUsbSearchReplacesTheLinkAndTheSwitchOffDisconnects) {
    hid.script = {true};
    link.OnUsbSwitch();
    EXPECT_EQ(owner.told, (std::vector<std::string>{"link replaced", "link ended"}));
    EXPECT_EQ(hid.reports.size(), 1u);  // the configuration query
    owner.told.clear();
    link.OnUsbSwitch();
    EXPECT_EQ(owner.told,
              (std::vector<std::string>{"link ended", "link replaced", "disconnected"}));
}

TEST(CardPart, CardTextGoesToTheDisplayAndAFrameToTheHook) {
    CallLog log;
    FakeControls ui{log};
    int frames = 0;
    int signs = 0;
    CardTextRouting cards{ui, {[&] { ++frames; }, [&] { ++signs; }}};
    cards.SetTextMode(true);
    for (std::uint8_t b : Ascii("%B1234?")) {
        cards.SerialByte(b);
    }
    cards.EndCardText();
    EXPECT_NE(ui.GetText(IDC_DATA_DISPLAY).find("%B1234?"), std::string::npos);
    EXPECT_GT(signs, 0);
    EXPECT_EQ(frames, 0);
    for (std::uint8_t b : ReaderFrame(CMD_HEARTBEAT, {0})) {
        cards.SerialByte(b);
    }
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(cards.Parser().Record().command, CMD_HEARTBEAT);
}

TEST(SettingsPart, ASettingGoesOutThroughTheHookAndItsAcknowledgementChangesTheConfig) {
    CallLog log;
    FakeControls ui{log};
    std::vector<Bytes> sent;
    int framed = 0;
    std::vector<ReaderConfig> changes;
    DialogSettings settings{
        ui,
        {[&](const std::uint8_t* b, std::size_t n) { sent.emplace_back(b, b + n); },
         [&] { ++framed; }, [&](const ReaderConfig& c) { changes.push_back(c); }}};
    settings.OnSettingControl(IDC_BUZZER_ON);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], Hex("AA BB 00 06 01 00 02 01 02 AB"));
    EXPECT_EQ(framed, 1);
    settings.Answered(SettingOf(Setting::Buzzer), true);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].buzzer, 1);
}

}  // namespace
}  // namespace tarvik::test
