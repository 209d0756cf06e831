#include "dialog_fixture.h"
#include "logic/swipe_test_session.h"
#include "sim/reader_model.h"
#include "tests/protocol/card_text_cases.h"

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

TEST_F(ReceiveTest, SerialCardTextIsShownWhenTheLineGoesQuiet) {
    ConnectCom();
    Serial("%B4000?;4000?");
    EXPECT_EQ(Display(), "");  // not shown yet
    Serial(HeartbeatReply());
    EXPECT_EQ(Display(), "");  // a swipe may go on after the answer
    Tick(TIMER_CARD_TEXT);
    EXPECT_EQ(Display(), "");  // bytes came since the last tick
    Tick(TIMER_CARD_TEXT);
    EXPECT_EQ(Display(), Block(1, "%B4000?;4000?"));
    EXPECT_TRUE(dlg.Log().textMode);  // the reply was handled
    EXPECT_FALSE(ui.Running(TIMER_CARD_TEXT));

    // A 0xAA inside the text is text: a frame it might begin is undecided until the
    // line has been quiet.
    Serial("AB");
    Serial(Bytes{0xAA});
    EXPECT_TRUE(ui.Running(TIMER_CARD_TEXT));
    Quiet();
    EXPECT_EQ(Display(), Block(1, "%B4000?;4000?") + Block(2, "AB\xAA"));
    EXPECT_EQ(dlg.Log().textLen, 0);
    EXPECT_FALSE(ui.Running(TIMER_CARD_TEXT));

    // A heartbeat answer inside a swipe is taken; the swipe stays one block.
    Serial("%B41");
    Serial(HeartbeatReply());
    Serial("11?");
    Quiet();
    EXPECT_EQ(Display(), Block(1, "%B4000?;4000?") + Block(2, "AB\xAA") + Block(3, "%B4111?"));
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
    dlg.OnSettingControl(IDC_BUZZER_ON);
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
    Quiet();
    EXPECT_EQ(Display(), Block(1, swipe.substr(0, 255)) + Block(2, swipe.substr(255)));

    Serial(swipe.substr(0, 255));
    Serial(HeartbeatReply());
    Quiet();
    EXPECT_EQ(dlg.Log().swipeCount, 3);  // exactly 255 bytes make one block
}

TEST_F(ReceiveTest, UsbTextReportsShareOneBlock) {
    ConnectUsb();
    UsbText("%B4000?");
    UsbText(";4000?");
    EXPECT_EQ(Display(), "<- - - - - 0001 - - - - ->\r\n\r\n%B4000?;4000?");
    EXPECT_EQ(dlg.HeartbeatMisses(), 0);

    // A quiet line closes the block; a heartbeat answer does not.
    Usb(HeartbeatReply());
    EXPECT_EQ(Display(), "<- - - - - 0001 - - - - ->\r\n\r\n%B4000?;4000?");
    Quiet();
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
        Quiet();
    }
    EXPECT_EQ(dlg.Log().swipeCount, 80);
    EXPECT_EQ(Display().rfind(Block(80, "x")), Display().size() - Block(80, "x").size());

    Serial("last");
    Serial(HeartbeatReply());
    Quiet();
    EXPECT_EQ(Display(), Block(1, "last"));

    dlg.OnClear();
    EXPECT_EQ(Display(), "");
    Serial("again");
    Serial(HeartbeatReply());
    Quiet();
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
    // Text, then the heartbeat reply in the same report: the quiet line closes the block.
    Usb(report({Ascii("%B4000?"), HeartbeatReply()}));
    Quiet();
    EXPECT_EQ(Display(), Block(1, "%B4000?"));
    EXPECT_TRUE(dlg.Log().textMode);

    // An answer, then a swipe: the answer is handled and the swipe shown.
    dlg.OnSettingControl(IDC_BUZZER_ON);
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

// Card text may hold any byte, 0xAA included: each text of the table comes out whole,
// as one block, with the heartbeat answer taken as a frame wherever it falls, over
// serial split at every byte and over USB with a report boundary at every place.
TEST_F(ReceiveTest, CardTextWithAaIsShownWholeAroundAHeartbeatAnswer) {
    for (const bool usb : {false, true}) {
        FreshDialog w;
        w.ports.names = {"/dev/ttyUSB0"};
        w.ports.count = 2;
        w.serial.answering = {"/dev/ttyUSB0"};
        w.hid.script = {true};
        auto serialBytes = [&](const Bytes& b) { w.dlg.OnSerialBytes(b.data(), b.size()); };
        auto report = [&](Bytes r) {
            r.resize(kHidPayloadSize + 1, 0);
            w.dlg.OnHidReport(r.data());
        };
        const Bytes config = ReaderFrame(CMD_READ_CONFIG, ConfigData(0, 1, 1, 1, 1, 0));
        if (usb) {
            w.dlg.OnUsbSwitch();
            for (std::size_t at = 0; at < config.size(); at += kHidPayloadSize) {
                report(Bytes(config.begin() + static_cast<std::ptrdiff_t>(at),
                             config.begin() + static_cast<std::ptrdiff_t>(
                                                  std::min(config.size(), at + kHidPayloadSize))));
            }
        } else {
            w.dlg.OnComSwitch();
            w.dlg.OnTimer(TIMER_COM_PROBE);
            serialBytes(config);
        }
        ASSERT_EQ(w.ui.GetText(usb ? IDC_USB_SWITCH : IDC_COM_SWITCH), "OFF");
        // Each run: an answer first (so the record shows whether the heartbeat answer
        // was taken), the bytes, then the line goes quiet.
        auto run = [&](const test::AaCase& c, const std::string& shown,
                       const std::function<void()>& feed) {
            if (usb) {
                report(Ack(CMD_SET_BUZZER, 0));
            } else {
                serialBytes(Ack(CMD_SET_BUZZER, 0));
            }
            ASSERT_EQ(w.dlg.Parser().Record().command, CMD_SET_BUZZER);
            feed();
            w.dlg.OnTimer(TIMER_CARD_TEXT);
            w.dlg.OnTimer(TIMER_CARD_TEXT);
            ASSERT_EQ(w.ui.GetText(IDC_DATA_DISPLAY), Block(1, shown)) << c.name;
            ASSERT_EQ(w.dlg.Parser().Record().command, CMD_HEARTBEAT) << c.name;
            w.dlg.OnClear();
        };
        for (const test::AaCase& c : test::AaCases()) {
            if (usb) {
                for (std::size_t lead = 0; lead < 64; ++lead) {
                    SCOPED_TRACE("lead " + std::to_string(lead));
                    run(c, std::string(lead, 'x') + c.text, [&] {
                        for (const Bytes& r : test::InReports(c.bytes, lead)) {
                            report(r);
                        }
                    });
                }
                continue;
            }
            for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
                SCOPED_TRACE("cut at " + std::to_string(cut));
                run(c, c.text, [&] {
                    serialBytes(
                        Bytes(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
                    serialBytes(
                        Bytes(c.bytes.begin() + static_cast<std::ptrdiff_t>(cut), c.bytes.end()));
                });
            }
        }
    }
}

// The swipe test judges what the display shows as one swipe, against the configuration
// the reader reported: a heartbeat answer inside a swipe, or a swipe cut into reports,
// is still one swipe.
class SwipeTestRouting : public DialogTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SwipeTestRouting, EachSwipeTheDisplayShowsIsJudged) {
    const bool usb = GetParam();
    const std::string good = "%B4111111111111111^DOE/JOHN^2912201?;4111111111111111=2912201?";
    SwipeTestSession session;
    session.Start();
    dlg.SetSwipeTest(&session);
    const Bytes tracks1And2 = ConfigData(0, 1, 1, 1, 0, 0);
    usb ? ConnectUsb(tracks1And2) : ConnectCom(tracks1And2);
    const auto send = [&](const std::string& text) { usb ? UsbText(text) : Serial(text); };

    send(good.substr(0, 20));
    usb ? Usb(HeartbeatReply()) : Serial(HeartbeatReply());
    send(good.substr(20));
    Quiet();
    send(good.substr(0, good.find(';')));  // track 2 lost
    Quiet();

    const card::SwipeTally& tally = session.Tally();
    EXPECT_EQ(tally.Swipes(), 2U);
    EXPECT_EQ(tally.GoodSwipes(), 1U);
    EXPECT_EQ(tally.Track(1).good, 2U);
    EXPECT_EQ(tally.Track(2).Faults(card::Fault::Missing), 1U);
    EXPECT_EQ(tally.Track(3).expected, 0U);  // disabled in the reported configuration
    dlg.SetSwipeTest(nullptr);
}

TEST_P(SwipeTestRouting, ASwipeUnderWayWhenTheTestStartsIsNotJudged) {
    const bool usb = GetParam();
    const std::string good = ";4111111111111111=2912201?";
    SwipeTestSession session;
    dlg.SetSwipeTest(&session);
    const Bytes track2 = ConfigData(0, 1, 0, 1, 0, 0);
    usb ? ConnectUsb(track2) : ConnectCom(track2);
    const auto send = [&](const std::string& text) { usb ? UsbText(text) : Serial(text); };

    send(good.substr(0, 10));
    session.Start();
    send(good.substr(10));
    Quiet();
    EXPECT_EQ(session.Tally().Swipes(), 0U);
    EXPECT_EQ(session.Tally().Skipped(), 1U);  // the operator made it: it is shown
    send(good);
    Quiet();
    EXPECT_EQ(session.Tally().Swipes(), 1U);
    EXPECT_EQ(session.Tally().GoodSwipes(), 1U);
    EXPECT_EQ(session.Tally().Skipped(), 1U);
    dlg.SetSwipeTest(nullptr);
}

// The reader was sending a swipe while its configuration was read: the bytes before the
// answer were no card text, and what follows it is the swipe's tail, not a swipe.
TEST_P(SwipeTestRouting, TheTailOfASwipeCutByTheConfigurationReadIsNotJudged) {
    const bool usb = GetParam();
    const std::string good = ";4111111111111111=2912201?";
    SwipeTestSession session;
    session.Start();
    dlg.SetSwipeTest(&session);
    usb ? ConnectUsb(ConfigData(0, 1, 0, 1, 0, 0)) : ConnectCom(ConfigData(0, 1, 0, 1, 0, 0));
    const auto send = [&](const std::string& text) { usb ? UsbText(text) : Serial(text); };
    send(good.substr(10));
    Quiet();
    EXPECT_EQ(session.Tally().Swipes(), 0U);
    EXPECT_EQ(session.Tally().Skipped(), 1U);
    send(good);
    Quiet();
    EXPECT_EQ(session.Tally().Swipes(), 1U);
    EXPECT_EQ(session.Tally().GoodSwipes(), 1U);
    dlg.SetSwipeTest(nullptr);
}

// 100 swipes from the simulated reader, one in ten spoilt on track 1: plain over serial,
// framed over USB.
TEST_P(SwipeTestRouting, TheSimulatedReadersFaultsAreCountedAsItSpoiledThem) {
    const bool usb = GetParam();
    sim::ReaderModel reader;
    Bytes sent;
    reader.SetSink(
        [&](const std::uint8_t* p, std::size_t n) { sent.insert(sent.end(), p, p + n); });
    ReaderConfig config = sim::ReaderModel::Defaults();
    config.tracks = {1, 1, 0};
    reader.SetConfig(config);
    sim::SwipeFaultPlan plan;
    plan.percent = 10;
    plan.tracks = {true, false, false};
    plan.seed = 7;
    reader.SetSwipeFaults(plan);

    SwipeTestSession session;
    session.Start(100);
    dlg.SetSwipeTest(&session);
    const Bytes tracks1And2 = ConfigData(0, 1, 1, 1, 0, 0);
    usb ? ConnectUsb(tracks1And2) : ConnectCom(tracks1And2);
    for (int i = 0; i < 100; ++i) {
        sent.clear();
        reader.Swipe("%B4111111111111111^DOE/JOHN^2912201?;4111111111111111=2912201?", usb);
        usb ? Usb(sent) : Serial(sent);
        Quiet();
    }

    const card::SwipeTally& tally = session.Tally();
    const sim::SwipeFaultTally& spoilt = reader.SwipeFaultCounts();
    EXPECT_FALSE(session.Running());  // its 100 swipes counted
    EXPECT_EQ(tally.Swipes(), 100U);
    EXPECT_EQ(tally.Track(1).expected, 100U);
    EXPECT_EQ(tally.Track(1).good, 90U);
    EXPECT_EQ(tally.Track(2).good, 100U);
    const std::pair<card::Fault, sim::SwipeFault> kinds[] = {
        {card::Fault::Missing, sim::SwipeFault::Missing},
        {card::Fault::BadSentinel, sim::SwipeFault::Sentinel},
        {card::Fault::BadCharacter, sim::SwipeFault::Character}};
    for (const auto& [judged, spoilt_as] : kinds) {
        EXPECT_EQ(tally.Track(1).Faults(judged),
                  spoilt.faults[0][static_cast<std::size_t>(spoilt_as)])
            << card::FaultKey(judged);
    }
    dlg.SetSwipeTest(nullptr);
}

INSTANTIATE_TEST_SUITE_P(SerialAndUsb, SwipeTestRouting, ::testing::Bool());

// The swipe test expects swipes as the reader makes them: with the settings it took
// since it reported its configuration, and without one it refused.
TEST_F(ReceiveTest, TheSwipeTestFollowsTheSettingsTheReaderTakes) {
    SwipeTestSession session;
    dlg.SetSwipeTest(&session);
    ConnectCom(ConfigData(0, 1, 1, 1, 0, 0));
    EXPECT_FALSE(session.Expectation().enabled[2]);

    ui.SelectItem(IDC_TRACK3_ENABLE, 1);
    dlg.OnSettingControl(IDC_TRACK3_ENABLE);
    EXPECT_FALSE(session.Expectation().enabled[2]);  // not before the reader says so
    Serial(Ack(CMD_SET_TRACKS, 0));
    EXPECT_TRUE(session.Expectation().enabled[2]);

    ui.SetCheck(IDC_SWIPE_ENTER, true);
    dlg.OnSettingControl(IDC_SWIPE_ENTER);
    Serial(Ack(CMD_SET_SWIPE_ENTER, 1));  // refused
    EXPECT_FALSE(session.Expectation().enterAfter);

    ui.SetText(IDC_T1_PREFIX, "P1");
    dlg.OnAffixSetUp();
    Serial(Ack(CMD_SET_AFFIXES, 0));
    EXPECT_EQ(session.Expectation().affixes.prefix[0], "P1");
    EXPECT_TRUE(session.Expectation().enabled[2]);  // what it took before stays
    dlg.SetSwipeTest(nullptr);
}

// Timing is taken from when the link read the bytes, not when the window got to them.
TEST_F(ReceiveTest, TheSwipeTestTimesBytesByTheirRead) {
    SwipeTestSession session;
    session.Start();
    dlg.SetSwipeTest(&session);
    ConnectCom(ConfigData(0, 1, 0, 1, 0, 0));
    const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    const Bytes first = Ascii(";4111111111");
    const Bytes rest = Ascii("111111=2912201?");
    dlg.OnSerialBytes(first.data(), first.size(), t0);
    dlg.OnSerialBytes(rest.data(), rest.size(), t0 + std::chrono::milliseconds(30));
    Quiet();
    ASSERT_EQ(session.Results().size(), 1U);
    EXPECT_EQ(session.Results().back().firstToLast, std::chrono::milliseconds(30));
    EXPECT_EQ(session.Results().back().largestGap, std::chrono::milliseconds(30));
    EXPECT_TRUE(session.Results().back().verdict.Good());
    dlg.SetSwipeTest(nullptr);
}

}  // namespace
}  // namespace tarvik::test
