/*
 * Tests the settings commands. Each control or handler must send its exact framed or ASCII bytes,
 * and an empty buzzer time must warn instead of sending. The affix Set Up builds its block field
 * by field: fields received from the reader and not edited go back byte for byte, while edited
 * fields are encoded again from the window text. Where a field's text has markers, the dialog
 * looks for them only where the injected character-start function says a character begins.
 */
#include <functional>

#include "dialog_fixture.h"

namespace tarvik::test {
namespace {

using SettingsTest = DialogTest;

// One command case: prepare sets the controls, command calls the dialog, and expected is the
// single write it must make.
struct CommandCase {
    const char* name;
    std::function<void(FakeControls&)> prepare;
    std::function<void(CTarvikDlg&)> command;
    Bytes expected;
    bool keepsTextMode;  // the ASCII commands get no framed answer
};

TEST_F(SettingsTest, EachCommandSendsItsBytes) {
    auto none = [](FakeControls&) {};
    // handler turns a member-function pointer into a callable, and setting wraps OnSettingControl
    // for one control ID, so both fit the same table.
    auto handler = [](void (CTarvikDlg::*h)()) { return [h](CTarvikDlg& d) { (d.*h)(); }; };
    auto setting = [](int id) { return [id](CTarvikDlg& d) { d.OnSettingControl(id); }; };
    // All cases share one connection, so the stored tracks frame carries over. The track 3 case
    // with no selection (-1) must send the same bytes as the case before it, leaving track 3's
    // stored value as it was.
    const CommandCase cases[] = {
        {"restore", none, handler(&CTarvikDlg::OnRestoreDefaults),
         Hex("AA BB 00 05 01 00 05 04 AB"), false},
        {"track 2 disable", [](FakeControls& ui) { ui.SelectItem(IDC_TRACK2_ENABLE, 0); },
         setting(IDC_TRACK2_ENABLE), Hex("AA BB 00 08 01 00 03 01 00 01 02 AB"), false},
        {"track 2 enable", [](FakeControls& ui) { ui.SelectItem(IDC_TRACK2_ENABLE, 1); },
         setting(IDC_TRACK2_ENABLE), Hex("AA BB 00 08 01 00 03 01 01 01 03 AB"), false},
        {"track 3 no selection", [](FakeControls& ui) { ui.SelectItem(IDC_TRACK3_ENABLE, -1); },
         setting(IDC_TRACK3_ENABLE), Hex("AA BB 00 08 01 00 03 01 01 01 03 AB"), false},
        {"iso", none, setting(IDC_FORMAT_ISO), Hex("AA BB 00 06 00 00 01 00 01 AB"), false},
        {"aamva", none, setting(IDC_FORMAT_AAMVA), Hex("AA BB 00 06 00 00 01 01 00 AB"), false},
        {"cadmv", none, setting(IDC_FORMAT_CADMV), Hex("AA BB 00 06 00 00 01 02 03 AB"), false},
        {"buzzer on", none, setting(IDC_BUZZER_ON), Hex("AA BB 00 06 01 00 02 01 02 AB"), false},
        {"buzzer off", none, setting(IDC_BUZZER_OFF), Hex("AA BB 00 06 01 00 02 00 03 AB"), false},
        {"swipe enter on", [](FakeControls& ui) { ui.SetCheck(IDC_SWIPE_ENTER, true); },
         setting(IDC_SWIPE_ENTER), Hex("AA BB 00 06 01 00 0A 01 0A AB"), false},
        {"swipe enter off", [](FakeControls& ui) { ui.SetCheck(IDC_SWIPE_ENTER, false); },
         setting(IDC_SWIPE_ENTER), Hex("AA BB 00 06 01 00 0A 00 0B AB"), false},
        {"buzz time off", none, handler(&CTarvikDlg::OnBuzzTimeOff), Ascii("BZ00"), true},
        {"buzz time 7", [](FakeControls& ui) { ui.SetText(IDC_BUZZ_TIME, "7"); },
         handler(&CTarvikDlg::OnBuzzTimeSetup), Ascii("BZ01T0007"), true},
        {"buzz time 1234", [](FakeControls& ui) { ui.SetText(IDC_BUZZ_TIME, "1234"); },
         handler(&CTarvikDlg::OnBuzzTimeSetup), Ascii("BZ01T1234"), true},
        {"alarm 25", [](FakeControls& ui) { ui.SetText(IDC_BUZZ_TIME, "25"); },
         handler(&CTarvikDlg::OnAlarm), Ascii("AZ01T0025"), true},
    };
    // The configuration sets all three tracks to 1, the value the stored tracks frame starts from.
    ConnectCom(ConfigData(0, 1, 1, 1, 1, 0));
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        serial.writes.clear();
        // textMode is set true before each command, so the check after it shows whether the
        // command cleared it.
        DialogTestAccess::Log(dlg).textMode = true;
        c.prepare(ui);
        c.command(dlg);
        ASSERT_EQ(serial.writes.size(), 1u);
        EXPECT_EQ(serial.writes[0], c.expected);
        EXPECT_EQ(dlg.Log().textMode, c.keepsTextMode);
    }
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(SettingsTest, EmptyBuzzerTimeWarnsAndSendsNothing) {
    ConnectCom();
    serial.writes.clear();
    ui.SetText(IDC_BUZZ_TIME, "");
    // Both the buzzer time and alarm handlers must warn on the empty edit, giving one box each and
    // no write.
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
    // Checking the T2 Enter box alone sends nothing; the flag only goes out with the next Set Up.
    dlg.OnIgnoredCommand();
    EXPECT_TRUE(serial.writes.empty());

    ui.SetText(IDC_T2_SUFFIX, "END");
    dlg.OnAffixSetUp();
    ASSERT_EQ(serial.writes.size(), 1u);
    // The T2 Enter flag is carried with the T2 suffix "END" in the built frame.
    EXPECT_EQ(serial.writes[0],
              ToBytes(BuildAffixFrame({"", "", "", "END", "", ""}, {false, true, false})));
}

// Fields another host wrote, in forms this dialog would never build itself.
AffixBlock OddFields() {
    AffixBlock block{};
    const std::vector<Bytes> fields = {
        Hex("04 B0 A1 C3 FB"),                           // T1 prefix: a double-byte code page text
        Hex("04 61 0D 0A 62"),                           // T1 suffix: CR LF inside, shown as Enter
        Hex("03 02 41 42"),                              // T2 prefix: a marker with bytes behind it
        Hex("03 78 0A 79"),                              // T2 suffix: a lone LF
        Hex("15"),                                       // T3 prefix: 21, content all zero
        Hex("FF 31 32 33 00 34 35 36 37 38 39"           // T3 suffix: length beyond the field,
            " 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D"),  // a zero inside
    };
    for (std::size_t f = 0; f < fields.size(); ++f) {
        std::copy(fields[f].begin(), fields[f].end(), block.begin() + 24 * f);
    }
    return block;
}

// The affix block overwrites the configuration from offset 6, replacing the fields ConfigData
// wrote.
Bytes ConfigWith(const AffixBlock& block) {
    Bytes data = ConfigData(0, 1, 1, 1, 1, 0);
    std::copy(block.begin(), block.end(), data.begin() + 6);
    return data;
}

TEST_F(SettingsTest, SetUpSendsEveryUntouchedFieldBackAsItCame) {
    const AffixBlock received = OddFields();
    ConnectCom(ConfigWith(received));
    serial.writes.clear();
    dlg.OnAffixSetUp();
    ASSERT_EQ(serial.writes.size(), 1u);
    // Nothing was edited, so Set Up must resend the received block exactly, odd forms included.
    EXPECT_EQ(serial.writes[0], ToBytes(BuildAffixFrame(received)));

    // The operator edits the T2 prefix and turns Enter off for track 1: only those two
    // fields are built from what the window shows.
    ui.SetText(IDC_T2_PREFIX, "new");
    ASSERT_TRUE(ui.GetCheck(IDC_T1_ENTER));
    ui.SetCheck(IDC_T1_ENTER, false);
    serial.writes.clear();
    dlg.OnAffixSetUp();
    AffixBlock expected = received;
    // EncodeAffixField counts fields from 1 here: 3 is the T2 prefix, 2 the T1 suffix and 5 the T3
    // prefix.
    EncodeAffixField(expected, 3, "new", false);
    // The T1 Enter flag lives in the T1 suffix field. Turning it off encodes that field again from
    // the text the window shows.
    EncodeAffixField(expected, 2, ui.GetText(IDC_T1_SUFFIX), false);
    ASSERT_EQ(serial.writes.size(), 1u);
    EXPECT_EQ(serial.writes[0], ToBytes(BuildAffixFrame(expected)));

    // Typed back to what was shown, a field is untouched again.
    ui.SetText(IDC_T2_PREFIX, "STX");
    ui.SetText(IDC_T2_PREFIX, "\\STX");
    ui.SetCheck(IDC_T1_ENTER, true);
    serial.writes.clear();
    dlg.OnAffixSetUp();
    EXPECT_EQ(serial.writes.at(0), ToBytes(BuildAffixFrame(received)));
}

TEST_F(SettingsTest, AReconnectionTakesTheFieldsItReads) {
    ConnectCom(ConfigWith(OddFields()));
    // Switching off ends the link before a new connection reads a plain, all-zero block.
    dlg.OnComSwitch();  // off
    ASSERT_FALSE(dlg.Probe().comOpen);
    const AffixBlock plain{};
    ConnectCom(ConfigWith(plain));
    serial.writes.clear();
    dlg.OnAffixSetUp();
    // Set Up sends the plain block, so each connection replaces the stored fields rather than
    // keeping the earlier link's.
    EXPECT_EQ(serial.writes.at(0), ToBytes(BuildAffixFrame(plain)));
}

TEST_F(SettingsTest, EditedFieldsFindMarkersOnlyAtCharacterStarts) {
    ConnectCom();
    // A stand-in for a double-byte encoding: 0xB0 takes the byte after it along.
    dlg.SetCharacterStarts([](std::string_view text) {
        // Every byte is marked as a character start except the byte right after 0xB0.
        std::vector<bool> starts(text.size(), true);
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            if (static_cast<unsigned char>(text[i]) == 0xB0) {
                starts[++i] = false;
            }
        }
        return starts;
    });
    // The literal is split so the hex escape ends at B0 and does not run into the next characters.
    ui.SetText(IDC_T1_PREFIX,
               "\xB0"
               "STX");
    // The T3 prefix text has its backslash at a character start, so it is encoded like any text
    // typed into a field.
    ui.SetText(IDC_T3_PREFIX, "a\\STX");
    serial.writes.clear();
    dlg.OnAffixSetUp();
    AffixBlock expected{};
    // The 'S' after 0xB0 is not a character start, so no marker is seen there and the field holds
    // its four text bytes after the length.
    const Bytes t1 = Hex("04 B0 53 54 58");  // its own bytes, no marker
    std::copy(t1.begin(), t1.end(), expected.begin());
    EncodeAffixField(expected, 5, "a\\STX", false);
    EXPECT_EQ(serial.writes.at(0), ToBytes(BuildAffixFrame(expected)));
}

}  // namespace
}  // namespace tarvik::test
