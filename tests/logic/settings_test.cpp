#include <functional>

#include "dialog_fixture.h"

namespace tarvik::test {
namespace {

using SettingsTest = DialogTest;

struct CommandCase {
    const char* name;
    std::function<void(FakeControls&)> prepare;
    void (CTarvikDlg::*handler)();
    Bytes expected;
    bool keepsTextMode;  // the ASCII commands get no framed answer
};

TEST_F(SettingsTest, EachCommandSendsItsBytes) {
    auto none = [](FakeControls&) {};
    const CommandCase cases[] = {
        {"restore", none, &CTarvikDlg::OnRestoreDefaults, Hex("AA BB 00 05 01 00 05 04 AB"), false},
        {"track 2 disable", [](FakeControls& ui) { ui.SelectItem(IDC_TRACK2_ENABLE, 0); },
         &CTarvikDlg::OnTrack2Change, Hex("AA BB 00 08 01 00 03 01 00 01 02 AB"), false},
        {"track 2 enable", [](FakeControls& ui) { ui.SelectItem(IDC_TRACK2_ENABLE, 1); },
         &CTarvikDlg::OnTrack2Change, Hex("AA BB 00 08 01 00 03 01 01 01 03 AB"), false},
        {"track 3 no selection", [](FakeControls& ui) { ui.SelectItem(IDC_TRACK3_ENABLE, -1); },
         &CTarvikDlg::OnTrack3Change, Hex("AA BB 00 08 01 00 03 01 01 01 03 AB"), false},
        {"iso", none, &CTarvikDlg::OnFormatIso, Hex("AA BB 00 06 00 00 01 00 01 AB"), false},
        {"aamva", none, &CTarvikDlg::OnFormatAamva, Hex("AA BB 00 06 00 00 01 01 00 AB"), false},
        {"cadmv", none, &CTarvikDlg::OnFormatCadmv, Hex("AA BB 00 06 00 00 01 02 03 AB"), false},
        {"buzzer on", none, &CTarvikDlg::OnBuzzerOn, Hex("AA BB 00 06 01 00 02 01 02 AB"), false},
        {"buzzer off", none, &CTarvikDlg::OnBuzzerOff, Hex("AA BB 00 06 01 00 02 00 03 AB"), false},
        {"swipe enter on", [](FakeControls& ui) { ui.SetCheck(IDC_SWIPE_ENTER, true); },
         &CTarvikDlg::OnSwipeEnter, Hex("AA BB 00 06 01 00 0A 01 0A AB"), false},
        {"swipe enter off", [](FakeControls& ui) { ui.SetCheck(IDC_SWIPE_ENTER, false); },
         &CTarvikDlg::OnSwipeEnter, Hex("AA BB 00 06 01 00 0A 00 0B AB"), false},
        {"buzz time off", none, &CTarvikDlg::OnBuzzTimeOff, Ascii("BZ00"), true},
        {"buzz time 7", [](FakeControls& ui) { ui.SetText(IDC_BUZZ_TIME, "7"); },
         &CTarvikDlg::OnBuzzTimeSetup, Ascii("BZ01T0007"), true},
        {"buzz time 1234", [](FakeControls& ui) { ui.SetText(IDC_BUZZ_TIME, "1234"); },
         &CTarvikDlg::OnBuzzTimeSetup, Ascii("BZ01T1234"), true},
        {"alarm 25", [](FakeControls& ui) { ui.SetText(IDC_BUZZ_TIME, "25"); },
         &CTarvikDlg::OnAlarm, Ascii("AZ01T0025"), true},
    };
    ConnectCom(ConfigData(0, 1, 1, 1, 1, 0));
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        serial.writes.clear();
        dlg.m_cardTextMode = true;
        c.prepare(ui);
        (dlg.*c.handler)();
        ASSERT_EQ(serial.writes.size(), 1u);
        EXPECT_EQ(serial.writes[0], c.expected);
        EXPECT_EQ(dlg.m_cardTextMode, c.keepsTextMode);
    }
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(SettingsTest, EmptyBuzzerTimeWarnsAndSendsNothing) {
    ConnectCom();
    serial.writes.clear();
    ui.SetText(IDC_BUZZ_TIME, "");
    dlg.OnBuzzTimeSetup();
    dlg.OnAlarm();
    EXPECT_TRUE(serial.writes.empty());
    ASSERT_EQ(ui.boxes.size(), 2u);
    for (const auto& box : ui.boxes) {
        EXPECT_EQ(box.text, "Please enter the correct number");
        EXPECT_EQ(box.title, "Warning");
    }
}

TEST_F(SettingsTest, TrackEnterBoxesActOnlyThroughSetUp) {
    ConnectCom();
    serial.writes.clear();
    ui.SetCheck(IDC_T2_ENTER, true);
    dlg.OnIgnoredCommand();
    EXPECT_TRUE(serial.writes.empty());

    ui.SetText(IDC_T2_SUFFIX, "END");
    dlg.OnAffixSetUp();
    ASSERT_EQ(serial.writes.size(), 1u);
    EXPECT_EQ(serial.writes[0],
              ToBytes(BuildAffixFrame({"", "", "", "END", "", ""}, {false, true, false})));
}

}  // namespace
}  // namespace tarvik::test
