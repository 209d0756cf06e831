// The whole program against the simulated reader: over a pseudo-terminal given
// with --port, and over the simulated USB interface of --simulate.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/affix_edit.h"
#include "app/card_details_window.h"
#include "app/main_window.h"
#include "app/qt_controls.h"
#include "app/swipe_test_window.h"
#include "app/tarvik_program.h"
#include "logic/control_ids.h"
#include "logic/swipe_test_session.h"
#include "protocol/affix.h"
#include "protocol/frames.h"
#include "qt_app.h"
#include "sim/keyboard_side.h"
#include "sim/pty_reader.h"
#include "sim/reader_model.h"
#include "sim/sim_hid_backend.h"
#include "tests/protocol/card_text_cases.h"
#include "tests/support/seed.h"
#include "tests/support/setting_frames.h"

namespace tarvik {
namespace {

using Bytes = std::vector<std::uint8_t>;

template <typename F>
Bytes ToBytes(const F& frame) {
    return Bytes(frame.begin(), frame.end());
}

// What the host sent, without the heartbeats that come every second.
Bytes WithoutHeartbeats(Bytes bytes) {
    const Bytes beat = ToBytes(HeartbeatFrame());
    for (auto it = std::search(bytes.begin(), bytes.end(), beat.begin(), beat.end());
         it != bytes.end();
         it = std::search(bytes.begin(), bytes.end(), beat.begin(), beat.end())) {
        bytes.erase(it, it + static_cast<std::ptrdiff_t>(beat.size()));
    }
    return bytes;
}

// Everything the process writes to stderr while it lives.
class StderrCapture {
  public:
    StderrCapture() : m_file(std::tmpfile()) {
        std::fflush(stderr);
        m_saved = dup(2);
        dup2(fileno(m_file), 2);
    }
    ~StderrCapture() {
        Restore();
        std::fclose(m_file);
    }
    std::string Text() {
        Restore();
        std::string text;
        std::rewind(m_file);
        for (int c = std::fgetc(m_file); c != EOF; c = std::fgetc(m_file)) {
            text.push_back(static_cast<char>(c));
        }
        return text;
    }

  private:
    void Restore() {
        if (m_saved >= 0) {
            std::fflush(stderr);
            dup2(m_saved, 2);
            close(m_saved);
            m_saved = -1;
        }
    }
    std::FILE* m_file;
    int m_saved = -1;
};

const char kCardNumber[] = "4000123412341234";
const std::string kLongCard =
    std::string("%B") + kCardNumber + "^CLOSE/TEST^2512101?;" + kCardNumber + "=2512101?";

// Gives a link's worker thread time to pick up the reader's bytes and wait in a
// hand-over to the window, which handles nothing meanwhile.
void LetTheWorkerBlock() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The simulated reader cuts what it sends at places drawn from this seed.
        seed.Start();
        test::App();
        // A box nobody expects would stall the test: close it and remember its text.
        boxWatch.setInterval(50);
        QObject::connect(&boxWatch, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes.push_back(box->windowTitle() + QStringLiteral(": ") + box->text());
                box->done(QMessageBox::Ok);
            }
        });
        boxWatch.start();
    }

    void Start(const ProgramOptions& options) {
        program = std::make_unique<TarvikProgram>(options);
        ASSERT_TRUE(program->ok()) << program->error().toStdString();
        program->initDialog();
        program->window().show();
    }

    QtControls& ui() { return program->controls(); }
    std::string Notice() { return ui().GetText(IDC_NOTIFY_TEXT); }
    void Click(int id) {
        auto* b = qobject_cast<QAbstractButton*>(program->window().control(id));
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isEnabled()) << id;
        b->click();
    }
    bool WaitNotice(const std::string& text, int timeoutMs = 5000) {
        const bool ok = test::WaitUntil([&] { return Notice() == text; }, timeoutMs);
        if (!ok) {
            ADD_FAILURE() << "notice is \"" << Notice() << "\", expected \"" << text << "\"";
        }
        return ok;
    }

    test::SeedTrace seed;
    QTimer boxWatch;
    QStringList boxes;
    std::unique_ptr<TarvikProgram> program;
};

// Over a pseudo-terminal named with --port.
class ComProgramTest : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        std::string why;
        reader = sim::PtyReader::Create(&why);
        ASSERT_NE(reader, nullptr) << why;
        sim::PtyReader::LineShape shape;
        shape.chunkSeed = seed.Seed();
        reader->SetLineShape(shape);
        ProgramOptions options;
        options.ports = {reader->SlavePath()};
        Configure(options);
        Start(options);
    }
    virtual void Configure(ProgramOptions&) {}
    void TearDown() override {
        program.reset();
        reader.reset();
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
        seed.Report();
    }

    void Connect() {
        Click(IDC_COM_SWITCH);
        ASSERT_TRUE(WaitNotice("Tarvik connection is successful"));
    }
    Bytes Sent() {
        return WithoutHeartbeats(
            reader->WithModel([](sim::ReaderModel& m) { return m.ReceivedBytes(); }));
    }
    // Messages other than heartbeats the reader has taken since the last ClearRecord.
    std::vector<sim::HostCommand> Messages() {
        auto all = reader->WithModel([](sim::ReaderModel& m) { return m.Commands(); });
        all.erase(std::remove_if(all.begin(), all.end(),
                                 [](const sim::HostCommand& c) {
                                     return !c.ascii && c.command == CMD_HEARTBEAT;
                                 }),
                  all.end());
        return all;
    }
    // The host sent exactly these frames (in order, byte for byte) besides its
    // heartbeats. A heartbeat cut by ClearRecord may sit at either end of the record.
    testing::AssertionResult SentExactly(const std::vector<Bytes>& frames) {
        if (!test::WaitUntil([&] { return Messages().size() >= frames.size(); })) {
            return testing::AssertionFailure() << Messages().size() << " messages arrived";
        }
        if (Messages().size() != frames.size()) {
            return testing::AssertionFailure() << Messages().size() << " messages arrived";
        }
        Bytes expected;
        for (const Bytes& f : frames) {
            expected.insert(expected.end(), f.begin(), f.end());
        }
        const Bytes sent = Sent();
        if (std::search(sent.begin(), sent.end(), expected.begin(), expected.end()) == sent.end()) {
            return testing::AssertionFailure() << "the frames are not in the record";
        }
        return testing::AssertionSuccess();
    }
    void ClearRecord() {
        reader->WithModel([](sim::ReaderModel& m) { m.ClearRecord(); });
    }

    std::unique_ptr<sim::PtyReader> reader;
};

TEST_F(ComProgramTest, StartsDisconnectedWithEverySettingDisabled) {
    const std::vector<int> settings = {
        IDC_FORMAT_ISO,    IDC_FORMAT_AAMVA,  IDC_FORMAT_CADMV,  IDC_BUZZER_ON,
        IDC_BUZZER_OFF,    IDC_RESET,         IDC_AFFIX_SETUP,   IDC_T1_ENTER,
        IDC_T2_ENTER,      IDC_T3_ENTER,      IDC_SWIPE_ENTER,   IDC_BUZZ_TIME_SETUP,
        IDC_ALARM,         IDC_BUZZ_TIME_OFF, IDC_TRACK1_ENABLE, IDC_TRACK2_ENABLE,
        IDC_TRACK3_ENABLE, IDC_T1_PREFIX,     IDC_T1_SUFFIX,     IDC_T2_PREFIX,
        IDC_T2_SUFFIX,     IDC_T3_PREFIX,     IDC_T3_SUFFIX,     IDC_BUZZ_TIME,
        IDC_TYPE_PLUS,     IDC_TYPE_HASH};
    for (int id : settings) {
        EXPECT_FALSE(ui().IsEnabled(id)) << id;
        EXPECT_FALSE(ui().GetCheck(id)) << id;
    }
    for (int id : {IDC_COM_SWITCH, IDC_USB_SWITCH, IDC_CLOSE, IDC_CLEAR, IDC_DATA_DISPLAY}) {
        EXPECT_TRUE(ui().IsEnabled(id)) << id;
    }
    for (int id : {IDC_TRACK1_ENABLE, IDC_TRACK2_ENABLE, IDC_TRACK3_ENABLE}) {
        auto* combo = qobject_cast<QComboBox*>(program->window().control(id));
        EXPECT_EQ(combo->currentIndex(), -1);
        ASSERT_EQ(combo->count(), 2);
        EXPECT_EQ(combo->itemText(0), QStringLiteral("Disable"));
        EXPECT_EQ(combo->itemText(1), QStringLiteral("Enable"));
    }
    EXPECT_EQ(ui().GetText(IDC_COM_SWITCH), "ON");
    EXPECT_EQ(ui().GetText(IDC_USB_SWITCH), "ON");
    EXPECT_EQ(Notice(), "Please connect device . . .");
    EXPECT_EQ(ui().GetText(IDC_T1_PREFIX), "");
    // No link is opened at start.
    QTest::qWait(50);
    EXPECT_TRUE(reader->WithModel([](sim::ReaderModel& m) { return m.ReceivedBytes().empty(); }));
}

TEST_F(ComProgramTest, ConnectFillsTheControlsFromTheReader) {
    sim::ReaderConfig config = sim::ReaderModel::Defaults();
    config.cardFormat = 2;
    config.buzzer = 0;
    config.tracks = {1, 0, 1};
    config.swipeEnter = 1;
    EncodeAffixField(config.affixes, 1, "PRE1", false);
    EncodeAffixField(config.affixes, 6, "END3", true);
    reader->WithModel([&](sim::ReaderModel& m) { m.SetConfig(config); });

    Connect();
    EXPECT_EQ(ui().GetText(IDC_COM_SWITCH), "OFF");
    EXPECT_TRUE(ui().IsEnabled(IDC_COM_SWITCH));
    EXPECT_FALSE(ui().IsEnabled(IDC_USB_SWITCH));
    EXPECT_TRUE(ui().GetCheck(IDC_FORMAT_CADMV));
    EXPECT_FALSE(ui().GetCheck(IDC_FORMAT_ISO));
    EXPECT_TRUE(ui().GetCheck(IDC_BUZZER_OFF));
    EXPECT_EQ(ui().GetSelection(IDC_TRACK1_ENABLE), 1);
    EXPECT_EQ(ui().GetSelection(IDC_TRACK2_ENABLE), 0);
    EXPECT_EQ(ui().GetSelection(IDC_TRACK3_ENABLE), 1);
    EXPECT_TRUE(ui().GetCheck(IDC_SWIPE_ENTER));
    EXPECT_EQ(ui().GetText(IDC_T1_PREFIX), "PRE1");
    EXPECT_EQ(ui().GetText(IDC_T3_SUFFIX), "END3");
    EXPECT_TRUE(ui().GetCheck(IDC_T3_ENTER));
    // Over COM the buzzer-time group is enabled; Type(+)/(#) never are.
    for (int id : {IDC_BUZZ_TIME, IDC_BUZZ_TIME_SETUP, IDC_ALARM, IDC_BUZZ_TIME_OFF, IDC_RESET}) {
        EXPECT_TRUE(ui().IsEnabled(id)) << id;
    }
    EXPECT_FALSE(ui().IsEnabled(IDC_TYPE_PLUS));
    EXPECT_FALSE(ui().IsEnabled(IDC_TYPE_HASH));
}

TEST_F(ComProgramTest, EachSettingSendsItsFrameAndShowsTheAnswer) {
    Connect();
    struct Case {
        const char* what;
        std::function<void()> act;
        Bytes frame;
        const char* notice;  // nullptr: the ASCII commands get no answer
    };
    auto* track2 = qobject_cast<QComboBox*>(program->window().control(IDC_TRACK2_ENABLE));
    auto* buzz = qobject_cast<QLineEdit*>(program->window().control(IDC_BUZZ_TIME));
    const Case cases[] = {
        {"format", [&] { Click(IDC_FORMAT_AAMVA); }, ToBytes(CardFormatFrame(CardFormat::Aamva)),
         "Card type is set success"},
        {"buzzer", [&] { Click(IDC_BUZZER_OFF); }, ToBytes(BuzzerFrame(false)),
         "Buzzer set success"},
        // The operator's choice in the list: Up from "Enable" picks "Disable".
        {"track", [&] { QTest::keyClick(track2, Qt::Key_Up); }, ToBytes(TracksFrame(1, 0, 1)),
         "Track set success"},
        {"swipe enter", [&] { Click(IDC_SWIPE_ENTER); }, ToBytes(SwipeEnterFrame(true)),
         "add swip data enter OK"},
        {"buzz time",
         [&] {
             buzz->setText(QStringLiteral("250"));
             Click(IDC_BUZZ_TIME_SETUP);
         },
         ToBytes(BuzzTimeSetupCommand("250")), nullptr},
        {"alarm", [&] { Click(IDC_ALARM); }, ToBytes(AlarmCommand("250")), nullptr},
        {"buzz off", [&] { Click(IDC_BUZZ_TIME_OFF); }, ToBytes(BuzzTimeOffCommand()), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui().SetText(IDC_NOTIFY_TEXT, "-");
        ClearRecord();
        c.act();
        EXPECT_TRUE(SentExactly({c.frame}));
        if (c.notice != nullptr) {
            WaitNotice(c.notice);
        }
    }
    const sim::ReaderConfig config =
        reader->WithModel([](sim::ReaderModel& m) { return m.Config(); });
    EXPECT_EQ(config.cardFormat, 1);
    EXPECT_EQ(config.buzzer, 0);
    EXPECT_EQ(config.tracks[1], 0);
    EXPECT_EQ(config.swipeEnter, 1);
    EXPECT_EQ(reader->WithModel([](sim::ReaderModel& m) { return m.BuzzTime(); }), "off");
    EXPECT_EQ(reader->WithModel([](sim::ReaderModel& m) { return m.Alarm(); }), "0250");

    // A selection the program makes itself sends nothing.
    ClearRecord();
    ui().SelectItem(IDC_TRACK1_ENABLE, 0);
    QTest::qWait(100);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ComProgramTest, SetUpSendsPrefixesAndSuffixesThenResetRestoresDefaults) {
    Connect();
    ui().SetText(IDC_T1_PREFIX, "<T1");
    ui().SetText(IDC_T1_SUFFIX, "T1>");
    ui().SetText(IDC_T2_PREFIX, "");
    ui().SetText(IDC_T2_SUFFIX, "x");
    ui().SetText(IDC_T3_PREFIX, "3");
    ui().SetText(IDC_T3_SUFFIX, "end");
    ui().SetCheck(IDC_T1_ENTER, true);
    ui().SetCheck(IDC_T3_ENTER, true);
    ClearRecord();
    Click(IDC_AFFIX_SETUP);
    const Bytes expected =
        ToBytes(BuildAffixFrame({"<T1", "T1>", "", "x", "3", "end"}, {true, false, true}));
    ASSERT_TRUE(WaitNotice("Before the suffix set OK"));
    EXPECT_TRUE(SentExactly({expected}));

    // Reset: the acknowledgement, then the re-read configuration fills the controls.
    ClearRecord();
    Click(IDC_RESET);
    ASSERT_TRUE(WaitNotice("Restore the default Settings"));
    // The acknowledgement, then the configuration is read again.
    EXPECT_TRUE(SentExactly({ToBytes(RestoreDefaultsFrame()), ToBytes(ReadConfigFrame())}));
    const sim::ReaderConfig defaults = sim::ReaderModel::Defaults();
    EXPECT_TRUE(test::WaitUntil([&] {
        return ui().GetText(IDC_T1_PREFIX) == DecodeAffixField(&defaults.affixes[0], false).text &&
               ui().GetText(IDC_T3_SUFFIX) == DecodeAffixField(&defaults.affixes[120], true).text;
    }));
    EXPECT_TRUE(reader->WithModel([](sim::ReaderModel& m) { return m.Config(); }) == defaults);
    EXPECT_EQ(ui().GetSelection(IDC_TRACK1_ENABLE), defaults.tracks[0]);
}

// Fields another host wrote: bytes that are no UTF-8, a lone LF, a marker with bytes
// behind it, a length beyond the field.
AffixBlock ForeignFields() {
    AffixBlock block{};
    const std::vector<Bytes> fields = {
        {0x04, 0xB0, 0xA1, 0xC3, 0xFB}, {0x03, 'x', '\n', 'y'},   {0x03, 0x02, 'A', 'B'},
        {0x04, 'a', '\r', '\n', 'b'},   {0xFF, '1', '2', 0, '3'}, {},
    };
    for (std::size_t f = 0; f < fields.size(); ++f) {
        std::copy(fields[f].begin(), fields[f].end(), block.begin() + 24 * f);
    }
    return block;
}

TEST_F(ComProgramTest, SetUpUntouchedGivesEveryFieldBackByteForByte) {
    sim::ReaderConfig config = sim::ReaderModel::Defaults();
    config.affixes = ForeignFields();
    reader->WithModel([&](sim::ReaderModel& m) { m.SetConfig(config); });
    Connect();
    // Shown readably: the bytes as escapes, the lone LF as one.
    auto* prefix = qobject_cast<AffixEdit*>(program->window().control(IDC_T1_PREFIX));
    auto* suffix = qobject_cast<AffixEdit*>(program->window().control(IDC_T1_SUFFIX));
    EXPECT_EQ(prefix->text(), QStringLiteral("\\xB0\\xA1\\xC3\\xFB"));
    EXPECT_EQ(suffix->text(), QStringLiteral("x\\x0Ay"));

    ClearRecord();
    Click(IDC_AFFIX_SETUP);
    ASSERT_TRUE(WaitNotice("Before the suffix set OK"));
    EXPECT_TRUE(SentExactly({ToBytes(BuildAffixFrame(config.affixes))}));
    EXPECT_TRUE(reader->WithModel([](sim::ReaderModel& m) { return m.Config(); }) == config);
}

// The reader's texts in a double-byte code page, chosen with --encoding.
class Gb18030ProgramTest : public ComProgramTest {
  protected:
    void Configure(ProgramOptions& options) override { options.encoding = "GB18030"; }
};

TEST_F(Gb18030ProgramTest, TextsShowInTheEncodingAndAnEditGoesOutInIt) {
    sim::ReaderConfig config = sim::ReaderModel::Defaults();
    config.affixes = ForeignFields();
    reader->WithModel([&](sim::ReaderModel& m) { m.SetConfig(config); });
    Connect();
    auto* prefix = qobject_cast<AffixEdit*>(program->window().control(IDC_T1_PREFIX));
    // B0 A1 and C3 FB are two characters of the code page.
    EXPECT_EQ(prefix->text().size(), 2);
    EXPECT_EQ(prefix->text().at(0), QChar(0x554A));

    // The operator types a new track 2 prefix: it goes out in the code page, and every
    // other field as it came.
    auto* t2 = qobject_cast<AffixEdit*>(program->window().control(IDC_T2_PREFIX));
    t2->setFocus();
    t2->selectAll();
    for (const QChar c : {QChar(0x554A), QChar('1')}) {
        QTest::sendKeyEvent(QTest::Click, t2, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    ClearRecord();
    Click(IDC_AFFIX_SETUP);
    ASSERT_TRUE(WaitNotice("Before the suffix set OK"));
    AffixBlock expected = config.affixes;
    const Bytes t2Field = {0x03, 0xB0, 0xA1, '1'};
    std::fill(expected.begin() + 48, expected.begin() + 72, 0);
    std::copy(t2Field.begin(), t2Field.end(), expected.begin() + 48);
    EXPECT_TRUE(SentExactly({ToBytes(BuildAffixFrame(expected))}));
    EXPECT_TRUE(reader->WithModel([](sim::ReaderModel& m) { return m.Config().affixes; }) ==
                expected);
}

// The swipe test's last swipe is masked in the characters the window shows: GB18030's
// full-width digits, which read as UTF-8 are no digits at all.
TEST_F(Gb18030ProgramTest, TheSwipeTestMasksTheLastSwipeInTheEncoding) {
    Connect();
    QAction* open = program->window().findChild<QAction*>(QStringLiteral("ShowSwipeTest"));
    ASSERT_NE(open, nullptr);
    open->trigger();
    const std::string middle = "\xA3\xB5\xA3\xB1\xA3\xB1\xA3\xB2\xA3\xB8\xA3\xB3";  // 511283
    const std::string number = "\xA3\xB4\xA3\xB5\xA3\xB3\xA3\xB2\xA3\xB0\xA3\xB1" + middle +
                               "\xA3\xB0\xA3\xB3\xA3\xB6\xA3\xB6";  // 4532015112830366
    reader->WithModel([&](sim::ReaderModel& m) { m.Swipe(";1=2912?\r\n" + number, false); });
    const SwipeTestSession& session = program->swipeTestSession();
    ASSERT_TRUE(test::WaitUntil([&] { return session.Tally().Swipes() == 1; }));
    EXPECT_EQ(session.LastSwipeText(false).find(middle), std::string::npos);
    EXPECT_NE(session.LastSwipeText(false).find(std::string(12, '*')), std::string::npos);
    EXPECT_NE(session.LastSwipeText(true).find(number), std::string::npos);
}

// A serial link has no keyboard interface: the Swipe test reads no keyboard and shows
// no line for it.
class ComLiveKeysProgramTest : public ComProgramTest {
  protected:
    void Configure(ProgramOptions& options) override {
        options.openKeyboard = [this](const std::string&, std::string*) {
            ++keyboardsAsked;
            return std::unique_ptr<KeyboardSource>();
        };
    }
    int keyboardsAsked = 0;
};

TEST_F(ComLiveKeysProgramTest, NoKeyboardIsReadOverASerialLink) {
    Connect();
    program->window().findChild<QAction*>(QStringLiteral("ShowSwipeTest"))->trigger();
    reader->WithModel([](sim::ReaderModel& m) { m.Swipe(kTestCard, false); });
    ASSERT_TRUE(test::WaitUntil([&] { return program->swipeTestSession().Tally().Swipes() == 1; }));
    EXPECT_EQ(keyboardsAsked, 0);
    EXPECT_TRUE(program->swipeTestWindow().liveKeysLabel()->isHidden());
}

// A zero byte in serial card text ends nothing: the display shows it escaped, and the
// bytes after it.
TEST_F(ComProgramTest, AZeroByteInSerialCardTextIsShownEscapedWithWhatFollows) {
    Connect();
    reader->WithModel([](sim::ReaderModel& m) {
        m.Swipe(std::string("%B4000123412341234^TEST^2512?\0;after?", 37), false);
    });
    auto* display = qobject_cast<QPlainTextEdit*>(program->window().control(IDC_DATA_DISPLAY));
    ASSERT_NE(display, nullptr);
    EXPECT_TRUE(test::WaitUntil(
        [&] { return display->toPlainText().contains(QStringLiteral("2512?\\x00;after?")); }, 4000))
        << display->toPlainText().toStdString();
}

TEST_F(ComProgramTest, WheelOverAnUnfocusedTrackListSendsNothing) {
    Connect();
    auto* combo = qobject_cast<QComboBox*>(program->window().control(IDC_TRACK1_ENABLE));
    program->window().control(IDC_CLEAR)->setFocus();
    ASSERT_FALSE(combo->hasFocus());
    ClearRecord();
    for (const int delta : {120, -120, 120}) {
        const QPointF at(combo->width() / 2.0, combo->height() / 2.0);
        QWheelEvent wheel(at, combo->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(combo, &wheel);
    }
    QTest::qWait(200);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(ui().GetSelection(IDC_TRACK1_ENABLE), 1);
}

TEST_F(ComProgramTest, SwipeIsShownAsBlockOne) {
    Connect();
    reader->WithModel([](sim::ReaderModel& m) { m.Swipe("%B4000123412341234^TEST^2512?", false); });
    const std::string text = reader->WithModel(
        [](sim::ReaderModel& m) { return m.FormatSwipe("%B4000123412341234^TEST^2512?"); });
    // Serial card text is shown when the next frame (the heartbeat reply) begins.
    const std::string expected = "<- - - - - 0001 - - - - ->\r\n\r\n" + text + "\r\n\r\n";
    EXPECT_TRUE(test::WaitUntil([&] { return ui().GetText(IDC_DATA_DISPLAY) == expected; }, 4000))
        << ui().GetText(IDC_DATA_DISPLAY);
    Click(IDC_CLEAR);
    EXPECT_EQ(ui().GetText(IDC_DATA_DISPLAY), "");
}

TEST_F(ComProgramTest, SilentReaderIsDroppedAfterTheHeartbeatsGoUnanswered) {
    Connect();
    reader->WithModel([](sim::ReaderModel& m) { m.SetSilence(sim::Silence::All); });
    ASSERT_TRUE(WaitNotice("Please connect device . . .", 10000));
    EXPECT_EQ(ui().GetText(IDC_COM_SWITCH), "ON");
    EXPECT_TRUE(ui().IsEnabled(IDC_USB_SWITCH));
    EXPECT_FALSE(ui().IsEnabled(IDC_FORMAT_ISO));
    EXPECT_FALSE(ui().IsEnabled(IDC_BUZZ_TIME));
}

TEST_F(ComProgramTest, EnterSendsNothingAndCloseEndsTheWindow) {
    Connect();
    ClearRecord();
    QWidget* prefix = program->window().control(IDC_T1_PREFIX);
    prefix->setFocus();
    QTest::keyClick(prefix, Qt::Key_Return);
    QTest::keyClick(program->window().control(IDC_COM_SWITCH), Qt::Key_Return);
    QTest::qWait(100);
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(program->window().isVisible());
    Click(IDC_CLOSE);
    EXPECT_FALSE(program->window().isVisible());
    // Close over COM sends nothing.
    QTest::qWait(50);
    EXPECT_TRUE(Messages().empty());
}

// The monitor thread waits in a hand-over with more bytes queued behind it when
// Close is pressed: the program still ends, and no card byte went to stderr.
TEST_F(ComProgramTest, CloseWhileCardDataStreamsIn) {
    Connect();
    StderrCapture err;
    for (int i = 0; i < 10; ++i) {
        reader->WithModel([](sim::ReaderModel& m) { m.Swipe(kLongCard, false); });
    }
    LetTheWorkerBlock();
    Click(IDC_CLOSE);
    EXPECT_FALSE(program->window().isVisible());
    program.reset();
    EXPECT_EQ(err.Text().find(kCardNumber), std::string::npos);
}

// Over the simulated USB interface of --simulate.
class UsbProgramTest : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        ProgramOptions options;
        options.simulate = true;
        Configure(options);
        Start(options);
        hid = program->simulatedHid();
        ASSERT_NE(hid, nullptr);
        sim::SimHidBackend::ReportShape shape;
        shape.stream = true;
        shape.seed = seed.Seed();
        hid->SetReportShape(sim::SimHidBackend::kDefaultReaderPath, shape);
    }
    virtual void Configure(ProgramOptions&) {}
    void TearDown() override {
        program.reset();
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
        seed.Report();
    }
    std::vector<sim::HostCommand> Commands() {
        std::vector<sim::HostCommand> out;
        hid->WithModel(sim::SimHidBackend::kDefaultReaderPath,
                       [&](sim::ReaderModel& m) { out = m.Commands(); });
        return out;
    }
    bool Received(std::uint16_t command) {
        const auto cmds = Commands();
        return std::any_of(cmds.begin(), cmds.end(), [&](const sim::HostCommand& c) {
            return !c.ascii && c.command == command;
        });
    }

    sim::SimHidBackend* hid = nullptr;
};

TEST_F(UsbProgramTest, ConnectChangeAndLoseTheReader) {
    Click(IDC_USB_SWITCH);
    ASSERT_TRUE(WaitNotice("Tarvik connection is successful"));
    EXPECT_EQ(ui().GetText(IDC_USB_SWITCH), "OFF");
    EXPECT_FALSE(ui().IsEnabled(IDC_COM_SWITCH));
    EXPECT_TRUE(ui().IsEnabled(IDC_FORMAT_ISO));
    EXPECT_FALSE(ui().IsEnabled(IDC_BUZZ_TIME));  // COM only

    Click(IDC_FORMAT_CADMV);
    ASSERT_TRUE(WaitNotice("Card type is set success"));
    int format = -1;
    hid->WithModel(sim::SimHidBackend::kDefaultReaderPath,
                   [&](sim::ReaderModel& m) { format = m.Config().cardFormat; });
    EXPECT_EQ(format, 2);

    // A framed swipe over USB lands in the display.
    hid->WithModel(sim::SimHidBackend::kDefaultReaderPath,
                   [](sim::ReaderModel& m) { m.Swipe(";1234567890?", true); });
    EXPECT_TRUE(test::WaitUntil(
        [&] { return ui().GetText(IDC_DATA_DISPLAY).find("1234567890") != std::string::npos; }));

    ASSERT_TRUE(hid->Detach(sim::SimHidBackend::kDefaultReaderPath));
    EXPECT_TRUE(test::WaitUntil([&] { return ui().IsEnabled(IDC_COM_SWITCH); }));
    EXPECT_EQ(ui().GetText(IDC_USB_SWITCH), "ON");
    EXPECT_EQ(Notice(), "Please connect device . . .");
    EXPECT_FALSE(ui().IsEnabled(IDC_FORMAT_ISO));
}

// Where no udev monitor can be set up, the link's own failed reads end the connection.
TEST_F(UsbProgramTest, ReaderLostWithoutTheDeviceWatch) {
    program->startLinks();
    hid->StopWatching();
    Click(IDC_USB_SWITCH);
    ASSERT_TRUE(WaitNotice("Tarvik connection is successful"));
    ASSERT_TRUE(hid->Detach(sim::SimHidBackend::kDefaultReaderPath));
    EXPECT_TRUE(test::WaitUntil([&] { return ui().IsEnabled(IDC_COM_SWITCH); }));
    EXPECT_EQ(ui().GetText(IDC_USB_SWITCH), "ON");
    EXPECT_EQ(Notice(), "Please connect device . . .");
    EXPECT_FALSE(ui().IsEnabled(IDC_FORMAT_ISO));
}

// Card text and frames back to back share reports in the stream the reader sends:
// every card is shown, and nothing of a frame shows as card text.
TEST_F(UsbProgramTest, CardsSharingReportsWithFramesAreShownWhole) {
    Click(IDC_USB_SWITCH);
    ASSERT_TRUE(WaitNotice("Tarvik connection is successful"));
    hid->WithModel(sim::SimHidBackend::kDefaultReaderPath, [](sim::ReaderModel& m) {
        m.Swipe("%B4111111111111111^FIRST/CARD^2512?", false);
        m.Swipe(";4222222222222222=2512?", true);
        m.Swipe(";4333333333333333=2512?", false);
    });
    EXPECT_TRUE(test::WaitUntil([&] {
        const std::string shown = ui().GetText(IDC_DATA_DISPLAY);
        return shown.find("FIRST/CARD") != std::string::npos &&
               shown.find("4222222222222222") != std::string::npos &&
               shown.find("4333333333333333") != std::string::npos;
    })) << ui().GetText(IDC_DATA_DISPLAY);
    EXPECT_EQ(ui().GetText(IDC_DATA_DISPLAY).find('\xAA'), std::string::npos);
    // The connection lives on: the heartbeats between the cards were answered.
    QTest::qWait(100);
    EXPECT_EQ(Notice(), "Tarvik connection is successful");
}

TEST_F(UsbProgramTest, TestCardSwipedFromTheMenuIsShownOverEitherLink) {
    QAction* swipe = program->window().findChild<QAction*>(QStringLiteral("SimulatedSwipe"));
    ASSERT_NE(swipe, nullptr);
    swipe->trigger();  // no link yet: nothing to swipe on
    EXPECT_FALSE(program->swipeTestCard());

    Click(IDC_USB_SWITCH);
    ASSERT_TRUE(WaitNotice("Tarvik connection is successful"));
    swipe->trigger();
    EXPECT_TRUE(test::WaitUntil([&] {
        return ui().GetText(IDC_DATA_DISPLAY).find("<- - - - - 0001 - - - - ->") !=
               std::string::npos;
    }));
    Click(IDC_USB_SWITCH);

    Click(IDC_COM_SWITCH);
    ASSERT_TRUE(WaitNotice("Tarvik connection is successful"));
    swipe->trigger();
    // Over the serial link the block is shown when the next frame begins.
    EXPECT_TRUE(test::WaitUntil([&] {
        return ui().GetText(IDC_DATA_DISPLAY).find("<- - - - - 0002 - - - - ->") !=
               std::string::npos;
    }));
}

// F7 opens the Swipe test beside the dialog; it counts the swipes that come while it is
// open, and its counts stay when it closes.
TEST_F(UsbProgramTest, SwipeTestCountsWhileItsWindowIsOpen) {
    QAction* open = program->window().findChild<QAction*>(QStringLiteral("ShowSwipeTest"));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->shortcut(), QKeySequence(Qt::Key_F7));
    EXPECT_TRUE(program->window().actions().contains(open));  // the context menu
    Click(IDC_USB_SWITCH);
    ASSERT_TRUE(WaitNotice("Tarvik connection is successful"));
    const SwipeTestSession& session = program->swipeTestSession();

    ASSERT_TRUE(program->swipeTestCard());  // before the window opens: not counted
    ASSERT_TRUE(test::WaitUntil(
        [&] { return ui().GetText(IDC_DATA_DISPLAY).find("0001") != std::string::npos; }));
    // A swipe under way when the test starts is not judged: the block ends first.
    ASSERT_TRUE(test::WaitUntil([&] { return program->dialog().Log().reportCount == 0; }));
    open->trigger();
    EXPECT_TRUE(program->swipeTestWindow().isVisible());
    ASSERT_TRUE(program->swipeTestCard());
    ASSERT_TRUE(test::WaitUntil([&] { return session.Tally().Swipes() == 1; }));
    EXPECT_EQ(session.Tally().Track(1).good, 1U);
    EXPECT_EQ(session.Tally().Track(2).good, 1U);
    EXPECT_TRUE(
        program->swipeTestWindow().totalsLabel()->text().startsWith(QStringLiteral("1 swipe, ")));

    program->swipeTestWindow().reject();
    ASSERT_TRUE(program->swipeTestCard());
    const auto swipesShown = [&] {
        const std::string shown = ui().GetText(IDC_DATA_DISPLAY);
        int n = 0;
        for (std::size_t at = shown.find("%B4"); at != std::string::npos;
             at = shown.find("%B4", at + 1)) {
            ++n;
        }
        return n;
    };
    ASSERT_TRUE(test::WaitUntil([&] { return swipesShown() == 3; }));
    QTest::qWait(300);  // the block's quiet time
    EXPECT_EQ(session.Tally().Swipes(), 1U);
}

// The reader's keyboard interface as a FIFO the simulated reader's keyboard side
// types into; the count of open ones tells whether the program still holds it.
class FifoKeyboard : public KeyboardSource {
  public:
    FifoKeyboard(int fd, std::atomic<int>& open) : m_fd(fd), m_open(open) { ++m_open; }
    ~FifoKeyboard() override {
        ::close(m_fd);
        --m_open;
    }
    bool Grabbed() const override { return true; }
    long Read(std::uint8_t* data, std::size_t size, int timeoutMs) override {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return 0;
        const ssize_t n = ::read(m_fd, data, size);
        return n < 0 ? 0 : static_cast<long>(n);
    }

  private:
    int m_fd;
    std::atomic<int>& m_open;
};

class LiveKeysProgramTest : public UsbProgramTest {
  protected:
    void Configure(ProgramOptions& options) override {
        const std::string fifo =
            ::testing::TempDir() + "/window_keys_" + std::to_string(::getpid());
        ::unlink(fifo.c_str());
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        readEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(readEnd, 0);
        std::string error;
        ASSERT_TRUE(side.Open(fifo, &error)) << error;
        ::unlink(fifo.c_str());
        options.openKeyboard = [this](const std::string&, std::string*) {
            return std::make_unique<FifoKeyboard>(::dup(readEnd), keyboardsOpen);
        };
    }
    void TearDown() override {
        UsbProgramTest::TearDown();
        ::close(readEnd);
    }
    std::string Line() { return program->swipeTestWindow().liveKeysLabel()->text().toStdString(); }
    bool WaitLine(const std::string& start) {
        const bool ok = test::WaitUntil([&] { return Line().rfind(start, 0) == 0; });
        if (!ok)
            ADD_FAILURE() << "line is \"" << Line() << "\", expected \"" << start << "\"";
        return ok;
    }

    int readEnd = -1;
    std::atomic<int> keyboardsOpen{0};
    sim::KeyboardSide side;
};

// While the Swipe test is open on the USB reader, each swipe its keyboard typed is
// compared with the bytes judged, and the device is held only that long.
TEST_F(LiveKeysProgramTest, SwipesTypedAreComparedAndTheKeyboardReleasedAtEachEnding) {
    QAction* open = program->window().findChild<QAction*>(QStringLiteral("ShowSwipeTest"));
    Click(IDC_USB_SWITCH);
    ASSERT_TRUE(WaitNotice("Tarvik connection is successful"));
    EXPECT_EQ(keyboardsOpen, 0);
    open->trigger();
    EXPECT_EQ(keyboardsOpen, 1);
    ASSERT_TRUE(WaitLine("Keys typed ("));

    const std::string typed = kTestCard;  // the simulated reader sends no Enter
    side.Type(typed);
    ASSERT_TRUE(program->swipeTestCard());
    EXPECT_TRUE(test::WaitUntil([&] {
        return Line().find("1 of 1 swipes whole; 0 missing") != std::string::npos;
    })) << Line();
    side.SetDropRate(100, 1);  // every key of the next swipe lost
    side.Type(typed);
    ASSERT_TRUE(program->swipeTestCard());
    EXPECT_TRUE(test::WaitUntil([&] {
        return Line().find("1 of 2 swipes whole; ") != std::string::npos;
    })) << Line();
    EXPECT_EQ(Line().find("; 0 missing"), std::string::npos) << Line();
    EXPECT_EQ(Line().find("4111"), std::string::npos);
    EXPECT_EQ(program->swipeTestSession().Tally().Track(2).good, 2U)
        << "lost keys never lower a track's rate";

    program->swipeTestWindow().reject();
    EXPECT_EQ(keyboardsOpen, 0);
    open->trigger();
    EXPECT_EQ(keyboardsOpen, 1);
    Click(IDC_USB_SWITCH);  // the reader disconnected
    EXPECT_TRUE(test::WaitUntil([&] { return keyboardsOpen == 0; }));
}

// The threads and the device watch start after the first paint; a click that comes
// before that finds its link all the same, over either link.
TEST_F(UsbProgramTest, UsbClickBeforeTheLinksStartConnects) {
    ASSERT_FALSE(program->linksStarted());
    Click(IDC_USB_SWITCH);
    EXPECT_TRUE(program->linksStarted());
    ASSERT_TRUE(WaitNotice("Tarvik connection is successful"));
    // The device watch runs: unplugging is seen.
    ASSERT_TRUE(hid->Detach(sim::SimHidBackend::kDefaultReaderPath));
    EXPECT_TRUE(WaitNotice("Please connect device . . ."));
}

TEST_F(ComProgramTest, ComClickBeforeTheLinksStartConnects) {
    ASSERT_FALSE(program->linksStarted());
    Connect();
    EXPECT_TRUE(program->linksStarted());
}

// Windows nobody has opened are not made at start; each is made once, when first asked
// for.
TEST_F(UsbProgramTest, SideWindowsAreMadeWhenFirstOpened) {
    QWidget& window = program->window();
    EXPECT_EQ(window.findChild<CardDetailsWindow*>(), nullptr);
    EXPECT_EQ(window.findChild<SwipeTestWindow*>(), nullptr);
    window.findChild<QAction*>(QStringLiteral("ShowCardDetails"))->trigger();
    window.findChild<QAction*>(QStringLiteral("ShowSwipeTest"))->trigger();
    window.findChild<QAction*>(QStringLiteral("ShowCardDetails"))->trigger();
    EXPECT_EQ(window.findChildren<CardDetailsWindow*>().size(), 1);
    EXPECT_EQ(window.findChildren<SwipeTestWindow*>().size(), 1);
    EXPECT_TRUE(program->cardDetailsWindow().isVisible());
    EXPECT_TRUE(program->swipeTestWindow().isVisible());
}

// The program as main() runs it: the links start once the window has painted, not
// before, and the simulated reader is reached as ever.
TEST(ProgramStartTest, LinksStartAfterTheFirstPaint) {
    test::App();
    ProgramOptions options;
    options.simulate = true;
    TarvikProgram program(options);
    ASSERT_TRUE(program.ok());
    struct PaintWatch : QObject {
        TarvikProgram* program = nullptr;
        int paints = 0;
        bool startedAtFirstPaint = true;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Paint && paints++ == 0) {
                startedAtFirstPaint = program->linksStarted();
            }
            return QObject::eventFilter(o, e);
        }
    } watch;
    watch.program = &program;
    program.window().page()->installEventFilter(&watch);
    bool connected = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!program.linksStarted()) {
            return;
        }
        auto* usb = qobject_cast<QAbstractButton*>(program.window().control(IDC_USB_SWITCH));
        if (program.controls().GetText(IDC_NOTIFY_TEXT) == "Tarvik connection is successful") {
            connected = true;
            program.window().reject();  // the Close sequence ends exec()
        } else if (usb->isEnabled() && usb->text() == QStringLiteral("ON")) {
            usb->click();
        }
    });
    poll.start(20);
    QTimer::singleShot(10000, &program.window(), [&] { program.window().reject(); });
    program.exec();
    program.window().page()->removeEventFilter(&watch);
    EXPECT_GT(watch.paints, 0);
    EXPECT_FALSE(watch.startedAtFirstPaint);
    EXPECT_TRUE(program.linksStarted());
    EXPECT_TRUE(connected);
}

TEST_F(UsbProgramTest, CloseSendsTheDisconnectFrame) {
    Click(IDC_USB_SWITCH);
    ASSERT_TRUE(WaitNotice("Tarvik connection is successful"));
    EXPECT_FALSE(Received(CMD_DISCONNECT));
    QTest::keyClick(&program->window(), Qt::Key_Escape);
    EXPECT_FALSE(program->window().isVisible());
    EXPECT_TRUE(test::WaitUntil([&] { return Received(CMD_DISCONNECT); }));
}

// The same with the HID reader thread in a hand-over, ended by Escape.
TEST_F(UsbProgramTest, EscapeWhileCardDataStreamsIn) {
    Click(IDC_USB_SWITCH);
    ASSERT_TRUE(WaitNotice("Tarvik connection is successful"));
    StderrCapture err;
    hid->WithModel(sim::SimHidBackend::kDefaultReaderPath, [](sim::ReaderModel& m) {
        for (int i = 0; i < 10; ++i) {
            m.Swipe(kLongCard, i % 2 == 0);
        }
    });
    LetTheWorkerBlock();
    QTest::keyClick(&program->window(), Qt::Key_Escape);
    EXPECT_FALSE(program->window().isVisible());
    program.reset();
    EXPECT_EQ(err.Text().find(kCardNumber), std::string::npos);
}

// Card text holding 0xAA and AA BB, as the reader's own languages put them in its
// texts, with a heartbeat answer before, inside or after it: the data display shows
// every byte of every card, in order (ISO-8859-1 has a character for every byte).
template <typename WithModel>
void SwipeCardsWithAa(QtControls& ui, WithModel withModel) {
    std::string expected;
    for (const test::AaCard& card : test::AaCards()) {
        withModel(
            [&](sim::ReaderModel& m) { m.SwipeAnsweringHeartbeat(card.text, card.answerAt); });
        expected += card.text;
        QTest::qWait(150);  // past the quiet time that ends a card
    }
    EXPECT_TRUE(test::WaitUntil([&] {
        return test::LoggedCardText(ui.GetText(IDC_DATA_DISPLAY), "\r\n") == expected;
    })) << ui.GetText(IDC_DATA_DISPLAY);
}

class Latin1ComProgramTest : public ComProgramTest {
  protected:
    void Configure(ProgramOptions& options) override { options.encoding = "ISO-8859-1"; }
};

TEST_F(Latin1ComProgramTest, CardTextWithAaIsShownWhole) {
    Connect();
    SwipeCardsWithAa(ui(), [&](const std::function<void(sim::ReaderModel&)>& f) {
        reader->WithModel([&](sim::ReaderModel& m) { f(m); });
    });
    EXPECT_EQ(Notice(), "Tarvik connection is successful");
}

class Latin1UsbProgramTest : public UsbProgramTest {
  protected:
    void Configure(ProgramOptions& options) override { options.encoding = "ISO-8859-1"; }
};

TEST_F(Latin1UsbProgramTest, CardTextWithAaIsShownWhole) {
    Click(IDC_USB_SWITCH);
    ASSERT_TRUE(WaitNotice("Tarvik connection is successful"));
    SwipeCardsWithAa(ui(), [&](const std::function<void(sim::ReaderModel&)>& f) {
        hid->WithModel(sim::SimHidBackend::kDefaultReaderPath, [&](sim::ReaderModel& m) { f(m); });
    });
    EXPECT_EQ(Notice(), "Tarvik connection is successful");
}

}  // namespace
}  // namespace tarvik
