#include "dialog_fixture.h"

namespace tarvik::test {
namespace {

using ReceiveTest = DialogTest;

std::string Block(int n, const std::string& text) {
    char line[40];
    std::snprintf(line, sizeof line, "<- - - - - %04d - - - - ->", n);
    return std::string(line) + "\r\n\r\n" + text + "\r\n\r\n";
}

const Bytes& HeartbeatReply() {
    static const Bytes reply = Hex("AA BB 00 05 01 00 06 07 AB");
    return reply;
}

TEST_F(ReceiveTest, SerialCardTextIsShownWhenTheNextFrameBegins) {
    ConnectCom();
    Serial("%B4000?;4000?");
    EXPECT_EQ(Display(), "");  // not shown yet
    Serial(HeartbeatReply());
    EXPECT_EQ(Display(), Block(1, "%B4000?;4000?"));
    EXPECT_TRUE(dlg.Log().textMode);  // the reply was handled

    // A 0xAA inside the text ends it there.
    Serial("AB");
    Serial(Bytes{0xAA});
    EXPECT_EQ(Display(), Block(1, "%B4000?;4000?") + Block(2, "AB"));
    EXPECT_EQ(dlg.Log().textLen, 0);
}

// One read's bytes are handled one by one, in order. When handling one of them ends the
// link (the operator's click taken while the window was busy), the rest were read on a
// link that is gone and are dropped.
TEST_F(ReceiveTest, ACloseWhileAReadIsHandledDropsTheRestOfIt) {
    ports.names = {"/dev/ttyUSB0"};
    ports.count = 2;
    serial.answering = {"/dev/ttyUSB0"};
    dlg.OnComSwitch();
    Tick(TIMER_COM_PROBE);
    bool switchedOff = false;
    ui.onSetText = [&](int id, const std::string& text) {
        if (!switchedOff && id == IDC_NOTIFY_TEXT && text == "Tarvik connection is successful") {
            switchedOff = true;
            dlg.OnComSwitch();
        }
    };
    Bytes read = ReaderFrame(CMD_READ_CONFIG, ConfigData(0, 1, 1, 1, 1, 0));
    const Bytes card = Ascii("%B4000?;4000?");
    read.insert(read.end(), card.begin(), card.end());
    read.insert(read.end(), HeartbeatReply().begin(), HeartbeatReply().end());
    Serial(read);

    ASSERT_TRUE(switchedOff);
    EXPECT_EQ(serial.closes, 1);
    EXPECT_FALSE(dlg.Probe().comOpen);
    EXPECT_EQ(dlg.Log().textLen, 0);
    EXPECT_EQ(Display(), "");
    ui.onSetText = nullptr;
}

TEST_F(ReceiveTest, BytesOutsideAFrameAreIgnoredWhileAnAnswerIsAwaited) {
    ConnectCom();
    dlg.OnBuzzerOn();
    Serial("noise");
    Serial(Ack(CMD_SET_BUZZER, 0));
    EXPECT_EQ(Display(), "");
    EXPECT_EQ(Notice(), "Buzzer set success");
}

TEST_F(ReceiveTest, SerialCardTextLongerThanTheBufferIsShownInPieces) {
    ConnectCom();
    std::string swipe;
    for (int i = 0; i < 300; ++i) {
        swipe += static_cast<char>('A' + i % 26);
    }
    Serial(swipe);
    // 255 bytes fill the buffer; the 256th starts a block of its own.
    EXPECT_EQ(Display(), Block(1, swipe.substr(0, 255)));
    Serial(HeartbeatReply());
    EXPECT_EQ(Display(), Block(1, swipe.substr(0, 255)) + Block(2, swipe.substr(255)));

    Serial(swipe.substr(0, 255));
    Serial(HeartbeatReply());
    EXPECT_EQ(dlg.Log().swipeCount, 3);  // exactly 255 bytes make one block
}

TEST_F(ReceiveTest, UsbTextReportsShareOneBlock) {
    ConnectUsb();
    UsbText("%B4000?");
    UsbText(";4000?");
    EXPECT_EQ(Display(), "<- - - - - 0001 - - - - ->\r\n\r\n%B4000?;4000?");
    EXPECT_EQ(dlg.Pending().heartbeatMisses, 0);

    // The next frame closes the block; its answer reopens text mode.
    Usb(HeartbeatReply());
    EXPECT_EQ(Display(), Block(1, "%B4000?;4000?"));
    EXPECT_EQ(dlg.Log().reportCount, 0);
    EXPECT_TRUE(dlg.Log().textMode);

    // A report of zeros taken as text still opens a block.
    Usb(Bytes(64, 0));
    EXPECT_EQ(Display(), Block(1, "%B4000?;4000?") + "<- - - - - 0002 - - - - ->\r\n\r\n");
}

TEST_F(ReceiveTest, FrameSplitAcrossReportsIsParsedAsOne) {
    ConnectUsb();
    Affixes affixes;
    affixes.texts = {"PREFIX1", "", "", "", "", ""};
    const Bytes frame = ReaderFrame(CMD_READ_CONFIG, ConfigData(0x01, 1, 1, 0, 1, 0, affixes));
    ASSERT_GT(frame.size(), 128u);
    ui.SetText(IDC_T1_PREFIX, "");
    Usb(frame);
    EXPECT_EQ(ui.GetText(IDC_T1_PREFIX), "PREFIX1");
    EXPECT_EQ(ui.GetSelection(IDC_TRACK2_ENABLE), 0);
    EXPECT_EQ(Display(), "");
}

TEST_F(ReceiveTest, TheEightyFirstBlockEmptiesTheDisplayAndClearRestartsTheCount) {
    ConnectCom();
    for (int i = 1; i <= 80; ++i) {
        Serial("x");
        Serial(HeartbeatReply());
    }
    EXPECT_EQ(dlg.Log().swipeCount, 80);
    EXPECT_EQ(Display().rfind(Block(80, "x")), Display().size() - Block(80, "x").size());

    Serial("last");
    Serial(HeartbeatReply());
    EXPECT_EQ(Display(), Block(1, "last"));

    dlg.OnClear();
    EXPECT_EQ(Display(), "");
    Serial("again");
    Serial(HeartbeatReply());
    EXPECT_EQ(Display(), Block(1, "again"));
}

// A reader that streams its output over USB puts card text and frames into one
// report. The text ends where a frame begins, as on the serial line; text right after
// an answer is card text, not noise for the parser; zero padding is no text.
TEST_F(ReceiveTest, UsbReportSharedByCardTextAndFrames) {
    ConnectUsb();
    auto report = [](std::initializer_list<Bytes> parts) {
        Bytes r;
        for (const Bytes& p : parts) {
            r.insert(r.end(), p.begin(), p.end());
        }
        return r;
    };
    // Text, then the heartbeat reply in the same report: the reply closes the block.
    Usb(report({Ascii("%B4000?"), HeartbeatReply()}));
    EXPECT_EQ(Display(), Block(1, "%B4000?"));
    EXPECT_TRUE(dlg.Log().textMode);

    // An answer, then a swipe: the answer is handled and the swipe shown.
    dlg.OnBuzzerOn();
    DialogTestAccess::Log(dlg).textMode = false;
    Usb(report({Ack(CMD_SET_BUZZER, 0), Ascii(";4000?")}));
    EXPECT_EQ(Notice(), "Buzzer set success");
    EXPECT_EQ(Display(), Block(1, "%B4000?") + "<- - - - - 0002 - - - - ->\r\n\r\n;4000?");

    // Text, a framed card and more text: nothing of the frame shows as text.
    Usb(report({Ascii("ab"), ReaderFrame(CMD_CARD_DATA, Ascii("42")), Ascii("cd")}));
    EXPECT_EQ(Display().find('\xAA'), std::string::npos) << Display();
    EXPECT_NE(Display().find(";4000?ab"), std::string::npos) << Display();
    EXPECT_NE(Display().find("42"), std::string::npos) << Display();
    EXPECT_NE(Display().find("cd"), std::string::npos) << Display();
}

}  // namespace
}  // namespace tarvik::test
