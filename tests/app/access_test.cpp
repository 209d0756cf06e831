// The window for every operator: names for assistive technology, the keyboard, captions
// at any scale or font size, and the fixed colours on a dark palette. The tests of
// captions also run under QT_SCALE_FACTOR and QT_FONT_DPI (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QAbstractButton>
#include <QAccessible>
#include <QButtonGroup>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <set>

#include "app/affix_edit.h"
#include "app/control_access.h"
#include "app/layout.h"
#include "app/main_window.h"
#include "app/qt_controls.h"
#include "app/readable_colour.h"
#include "logic/control_ids.h"
#include "qt_app.h"

namespace tarvik {
namespace {

class AccessTest : public ::testing::Test {
  protected:
    QApplication& app = test::App();
    TarvikWindow window;
    QtControls controls{window};

    bool isInput(std::size_t i) const {
        const ControlKind kind = kMainDialogControls[i].kind;
        return kind != ControlKind::GroupBox && kind != ControlKind::Static;
    }
    static QString NameOf(QWidget* w) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        return iface == nullptr ? QString() : iface->text(QAccessible::Name);
    }
    // The colour the first run of the edit's bytes is drawn in.
    static QColor BytesColourOf(AffixEdit* edit) {
        for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (format.foreground().style() != Qt::NoBrush) {
                    return format.foreground().color();
                }
            }
        }
        return QColor();
    }
    static Rgb RgbOf(const QColor& c) { return {c.red(), c.green(), c.blue()}; }
    void enableAll() {
        for (QWidget* w : window.controls()) {
            w->setEnabled(true);
        }
    }
};

TEST_F(AccessTest, EveryInputHasANameOfItsOwn) {
    std::set<QString> names;
    for (std::size_t i = 0; i < kMainControlCount; ++i) {
        if (!isInput(i)) {
            continue;
        }
        QWidget* w = window.controls()[i];
        const QString name = NameOf(w);
        EXPECT_FALSE(name.isEmpty()) << w->objectName().toStdString();
        EXPECT_TRUE(names.insert(name).second)
            << w->objectName().toStdString() << " " << name.toStdString();
    }
    const std::pair<int, const char*> expected[] = {
        {IDC_T1_PREFIX, "Track 1 prefix"},
        {IDC_T3_SUFFIX, "Track 3 suffix"},
        {IDC_TRACK2_ENABLE, "Track 2 state"},
        {IDC_BUZZ_TIME, "Buzzer time"},
        {IDC_DATA_DISPLAY, "Card data"},
        {IDC_T1_ENTER, "Track 1 Enter"},
        {IDC_SWIPE_ENTER, "Swipe data Enter"},
        {IDC_COM_SWITCH, "COM ON"},
        {IDC_USB_SWITCH, "USB ON"},
        {IDC_BUZZER_OFF, "Buzzer OFF"},
        {IDC_BUZZ_TIME_OFF, "Buzzer time OFF"},
        {IDC_CLOSE, "Close"},
    };
    for (const auto& [id, name] : expected) {
        EXPECT_EQ(NameOf(window.control(id)), QString::fromUtf8(name)) << name;
    }
    // A switch's name follows its caption.
    controls.SetText(IDC_USB_SWITCH, "OFF");
    EXPECT_EQ(NameOf(window.control(IDC_USB_SWITCH)), QStringLiteral("USB OFF"));
}

TEST_F(AccessTest, LabelsLeadToTheirControls) {
    struct Case {
        int id;
        const char* shown;  // what the label reads, mnemonic marks left out
        const char* text;
    };
    const Case cases[] = {
        {IDC_TRACK1_ENABLE, "Track1:", "Track&1:"}, {IDC_TRACK2_ENABLE, "Track2:", "Track&2:"},
        {IDC_TRACK3_ENABLE, "Track3:", "Track&3:"}, {IDC_T1_PREFIX, "PREFIX:", "PREFIX:"},
        {IDC_T1_SUFFIX, "SUFFIX:", "SUFFIX:"},      {IDC_T2_PREFIX, "PREFIX:", "PREFIX:"},
        {IDC_T2_SUFFIX, "SUFFIX:", "SUFFIX:"},      {IDC_T3_PREFIX, "PREFIX:", "PREFIX:"},
        {IDC_T3_SUFFIX, "SUFFIX:", "SUFFIX:"},
    };
    int labelled = 0;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        labelled += label->buddy() != nullptr;
    }
    EXPECT_EQ(labelled, static_cast<int>(std::size(cases)));
    for (const Case& c : cases) {
        QWidget* control = window.control(c.id);
        SCOPED_TRACE(control->objectName().toStdString());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
        const auto labels = iface->relations(QAccessible::Label);
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels.front().first->text(QAccessible::Name), QString::fromUtf8(c.shown));
        auto* label = qobject_cast<QLabel*>(labels.front().first->object());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->buddy(), control);
        EXPECT_EQ(label->text(), QString::fromUtf8(c.text));
    }

    // Alt with a track's number goes to its list.
    enableAll();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    window.control(IDC_CLEAR)->setFocus();
    for (int id : {IDC_TRACK3_ENABLE, IDC_TRACK1_ENABLE, IDC_TRACK2_ENABLE}) {
        const char key = static_cast<char>('1' + (id - IDC_TRACK1_ENABLE));
        QTest::keyClick(&window, key, Qt::AltModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.control(id)->hasFocus(); }, 2000)) << key;
    }
}

TEST_F(AccessTest, CardDataIsReadOnlyTextTheKeyboardReads) {
    QWidget* display = window.control(IDC_DATA_DISPLAY);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(display);
    ASSERT_NE(iface, nullptr);
    EXPECT_TRUE(iface->state().readOnly);
    EXPECT_TRUE(iface->state().focusable);
    ASSERT_NE(iface->textInterface(), nullptr);
    controls.SetText(IDC_DATA_DISPLAY, "line one\r\nline two");
    EXPECT_EQ(iface->textInterface()->text(0, iface->textInterface()->characterCount()),
              QStringLiteral("line one\nline two"));
    auto* edit = qobject_cast<QPlainTextEdit*>(display);
    EXPECT_TRUE(edit->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    EXPECT_FALSE(edit->textInteractionFlags() & Qt::TextEditable);
}

// Accessibility events reach a handler only while a bridge to assistive technology is
// active; the offscreen platform has none of its own, so the test switches it on.
class Listener {
  public:
    Listener() {
        s_events.clear();
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
        QAccessible::installUpdateHandler(&Listener::record);
    }
    ~Listener() {
        QAccessible::installUpdateHandler(nullptr);
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(false);
    }
    struct Event {
        QAccessible::Event type;
        QObject* object;
        QString name;
    };
    std::vector<Event> eventsOf(QObject* object, QAccessible::Event type) const {
        std::vector<Event> found;
        for (const Event& e : s_events) {
            if (e.object == object && e.type == type) {
                found.push_back(e);
            }
        }
        return found;
    }

  private:
    static void record(QAccessibleEvent* event) {
        QAccessibleInterface* iface = event->accessibleInterface();
        s_events.push_back({event->type(), event->object(),
                            iface != nullptr ? iface->text(QAccessible::Name) : QString()});
    }
    static inline std::vector<Event> s_events;
};

TEST_F(AccessTest, NotificationsAreAnnouncedAsTheyCome) {
    if (QGuiApplicationPrivate::platformIntegration()->accessibility() == nullptr) {
        GTEST_SKIP() << "this platform has no accessibility";
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Listener listener;
    QWidget* notify = window.control(IDC_NOTIFY_TEXT);
    controls.SetText(IDC_NOTIFY_TEXT, "Track set fail");
    auto events = listener.eventsOf(notify, QAccessible::NameChanged);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, QStringLiteral("Track set fail"));
    // The same notice after another try is announced again.
    controls.SetText(IDC_NOTIFY_TEXT, "Track set fail");
    controls.SetText(IDC_NOTIFY_TEXT, "Tarvik connection is successful");
    events = listener.eventsOf(notify, QAccessible::NameChanged);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].name, QStringLiteral("Track set fail"));
    EXPECT_EQ(events[2].name, QStringLiteral("Tarvik connection is successful"));
    // A switch's new caption is told too.
    controls.SetText(IDC_COM_SWITCH, "OFF");
    events = listener.eventsOf(window.control(IDC_COM_SWITCH), QAccessible::NameChanged);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().name, QStringLiteral("COM OFF"));
}

TEST_F(AccessTest, TabReachesEveryInputAndArrowsMoveInARadioGroup) {
    enableAll();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QWidget* first = window.control(IDC_BUZZER_ON);
    first->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->hasFocus(); }, 2000));
    std::set<QWidget*> reached;
    for (int i = 0; i < 60; ++i) {
        reached.insert(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    for (std::size_t i = 0; i < kMainControlCount; ++i) {
        if (!isInput(i)) {
            continue;
        }
        QWidget* w = window.controls()[i];
        bool ok = reached.count(w) > 0;
        if (QButtonGroup* group = window.radioGroup(kMainDialogControls[i].id)) {
            for (QAbstractButton* b : group->buttons()) {
                ok = ok || reached.count(b) > 0;
            }
        }
        EXPECT_TRUE(ok) << w->objectName().toStdString();
    }
    // Within a group the arrow keys move (and, as radio buttons do, choose).
    controls.SetCheck(IDC_FORMAT_ISO, true);
    window.control(IDC_FORMAT_ISO)->setFocus();
    QTest::keyClick(window.control(IDC_FORMAT_ISO), Qt::Key_Right);
    EXPECT_TRUE(window.control(IDC_FORMAT_AAMVA)->hasFocus());
    EXPECT_TRUE(controls.GetCheck(IDC_FORMAT_AAMVA));

    // Tab enters a group at its chosen button, from either side, and stops there once.
    controls.SetCheck(IDC_BUZZER_OFF, true);
    window.control(IDC_DATA_DISPLAY)->setFocus();
    std::vector<QWidget*> stops;
    for (int i = 0; i < 60; ++i) {  // once round the window
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* w = QApplication::focusWidget();
        if (w == window.control(IDC_DATA_DISPLAY)) {
            break;
        }
        if (qobject_cast<QRadioButton*>(w) != nullptr) {
            stops.push_back(w);
        }
    }
    EXPECT_EQ(stops, (std::vector<QWidget*>{window.control(IDC_BUZZER_OFF),
                                            window.control(IDC_FORMAT_AAMVA)}));
    window.control(IDC_TRACK1_ENABLE)->setFocus();
    QTest::keyClick(window.control(IDC_TRACK1_ENABLE), Qt::Key_Backtab);
    EXPECT_TRUE(window.control(IDC_FORMAT_AAMVA)->hasFocus());
}

// What a caption reads, mnemonic marks left out.
QString Shown(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

// Runs at every scale and font size the CMakeLists lists.
TEST_F(AccessTest, CaptionsFitTheirControls) {
    auto check = [&] {
        for (QWidget* w : window.controls()) {
            SCOPED_TRACE(w->objectName().toStdString());
            const QFontMetrics metrics(w->font());
            if (auto* label = qobject_cast<QLabel*>(w)) {
                EXPECT_LE(metrics.horizontalAdvance(Shown(label->text())), label->width());
                EXPECT_LE(label->sizeHint().width(), label->width());
                EXPECT_LE(metrics.height(), label->height());
            } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
                EXPECT_LE(metrics.horizontalAdvance(box->title()), box->width());
            } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
                EXPECT_LE(metrics.horizontalAdvance(button->text()), button->width());
            }
        }
    };
    check();
    // Longer notices widen the line inside its box; a short one gives the room back.
    const QRect before = window.control(IDC_NOTIFY_TEXT)->geometry();
    controls.SetText(IDC_NOTIFY_TEXT, "Cannot open the reader: no permission to use it");
    check();
    EXPECT_TRUE(window.control(IDC_NOTIFY_TEXT)->toolTip().isEmpty());
    // One longer than the box is cut on screen; its whole text is a tooltip away.
    const std::string tooLong =
        "Cannot open /dev/serial/by-id/usb-0000_Tarvik_Reader-if00-port0: "
        "the device was removed while it was being set up";
    controls.SetText(IDC_NOTIFY_TEXT, tooLong);
    EXPECT_EQ(window.control(IDC_NOTIFY_TEXT)->toolTip(),
              Qt::convertFromPlainText(QString::fromStdString(tooLong), Qt::WhiteSpaceNormal));
    controls.SetText(IDC_NOTIFY_TEXT, "Please connect device . . .");
    EXPECT_EQ(window.control(IDC_NOTIFY_TEXT)->geometry(), before);
    EXPECT_TRUE(window.control(IDC_NOTIFY_TEXT)->toolTip().isEmpty());
}

TEST_F(AccessTest, FixedColoursStayReadableOnADarkPalette) {
    const QColor blue(0, 0, 250);
    const QColor red(250, 0, 0);
    struct Scheme {
        QColor window, text;
    };
    const Scheme dark[] = {
        {QColor(53, 53, 53), Qt::white},
        {QColor(30, 30, 30), QColor(220, 220, 220)},
        {QColor(49, 54, 59), QColor(239, 240, 241)},
    };
    // Bytes shown as \xHH in an affix edit, against the edit's own field.
    controls.SetText(IDC_T3_PREFIX, "a\xB0");
    auto* prefix = qobject_cast<AffixEdit*>(window.control(IDC_T3_PREFIX));
    const auto bytesReadable = [&] {
        const QColor shown = BytesColourOf(prefix);
        const QColor field = prefix->palette().color(QPalette::Base);
        EXPECT_NE(shown, prefix->palette().color(QPalette::Text)) << "bytes stand apart";
        EXPECT_GE(ContrastRatio(RgbOf(shown), RgbOf(field)), kMinimumTextContrast);
        ASSERT_EQ(prefix->runs().size(), 2);
        EXPECT_TRUE(prefix->runs()[1].bytes);
    };
    bytesReadable();
    const QPalette light = window.palette();
    for (const Scheme& scheme : dark) {
        SCOPED_TRACE(scheme.window.name().toStdString());
        QPalette p = light;
        p.setColor(QPalette::Window, scheme.window);
        p.setColor(QPalette::WindowText, scheme.text);
        p.setColor(QPalette::Base, scheme.window.darker(120));
        p.setColor(QPalette::Text, scheme.text);
        window.setPalette(p);
        const Rgb background{scheme.window.red(), scheme.window.green(), scheme.window.blue()};
        for (std::size_t i = 0; i < kMainControlCount; ++i) {
            const TextColour fixed = kMainDialogControls[i].colour;
            const QColor shown = window.controls()[i]->palette().color(QPalette::WindowText);
            if (fixed == TextColour::Default) {
                EXPECT_EQ(shown, scheme.text) << i;
                continue;
            }
            EXPECT_GE(ContrastRatio({shown.red(), shown.green(), shown.blue()}, background),
                      kMinimumTextContrast)
                << i;
            EXPECT_EQ(shown.hsvHue(), (fixed == TextColour::Blue ? blue : red).hsvHue()) << i;
        }
        bytesReadable();
    }
    window.setPalette(light);
    bytesReadable();
    EXPECT_EQ(window.control(IDC_NOTIFY_TEXT)->palette().color(QPalette::WindowText), blue);
    EXPECT_EQ(window.control(IDC_CLOSE_GROUP)->palette().color(QPalette::WindowText), red);
}

TEST_F(AccessTest, DisabledEditsLookDisabled) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto background = [](QWidget* edit) {
        QWidget* area = qobject_cast<QPlainTextEdit*>(edit) != nullptr
                            ? qobject_cast<QPlainTextEdit*>(edit)->viewport()
                            : edit;
        const QImage image = area->grab().toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    };
    const QPalette standard = window.palette();
    QPalette flat = standard;  // a theme whose disabled fields are as white as the others
    flat.setColor(QPalette::Disabled, QPalette::Base,
                  standard.color(QPalette::Active, QPalette::Base));
    for (const QPalette& p : {standard, flat}) {
        window.setPalette(p);
        for (const auto& [on, off] :
             {std::pair{IDC_T1_PREFIX, IDC_T2_PREFIX}, std::pair{IDC_T1_PREFIX, IDC_BUZZ_TIME}}) {
            window.control(on)->setEnabled(true);
            window.control(off)->setEnabled(false);
            EXPECT_NE(background(window.control(on)), background(window.control(off)))
                << window.control(off)->objectName().toStdString();
        }
    }
    // Where the style has a disabled look of its own, it is the one shown.
    window.setPalette(standard);
    if (standard.color(QPalette::Disabled, QPalette::Base) !=
        standard.color(QPalette::Active, QPalette::Base)) {
        EXPECT_EQ(
            window.control(IDC_T2_PREFIX)->palette().color(QPalette::Disabled, QPalette::Base),
            standard.color(QPalette::Disabled, QPalette::Base));
    }
}

TEST(ControlAccessTest, NamesLabelsAndMnemonics) {
    EXPECT_EQ(AccessibleName(IDC_COM_SWITCH, "OFF"), "COM OFF");
    EXPECT_EQ(AccessibleName(IDC_T2_PREFIX, "ignored"), "Track 2 prefix");
    EXPECT_EQ(AccessibleName(IDC_NOTIFY_GROUP, "Notificaton"), "");  // no input
    EXPECT_EQ(AccessibleName(-1, "x"), "");

    struct Mark {
        const char* caption;
        char mnemonic;
        const char* marked;
    };
    const Mark marks[] = {
        {"Track1:", '1', "Track&1:"},
        {"PREFIX:", '\0', "PREFIX:"},
        {"A&B 1", '1', "A&&B &1"},  // the caption's own '&' shows as it is
        {"abc", 'x', "abc"},        // no such character: no mnemonic
    };
    for (const Mark& m : marks) {
        EXPECT_EQ(MarkMnemonic(m.caption, m.mnemonic), m.marked) << m.caption;
    }

    // Each labelled input finds the text on its line; the others find none.
    std::size_t labelled = 0;
    for (std::size_t i = 0; i < kMainControlCount; ++i) {
        const int label = LabelIndexOf(i);
        if (label < 0) {
            continue;
        }
        ++labelled;
        const ControlSpec& l = kMainDialogControls[static_cast<std::size_t>(label)];
        const int id = kMainDialogControls[i].id;
        const std::string expected =
            id == IDC_TRACK1_ENABLE                                               ? "Track1:"
            : id == IDC_TRACK2_ENABLE                                             ? "Track2:"
            : id == IDC_TRACK3_ENABLE                                             ? "Track3:"
            : (id == IDC_T1_PREFIX || id == IDC_T2_PREFIX || id == IDC_T3_PREFIX) ? "PREFIX:"
                                                                                  : "SUFFIX:";
        EXPECT_EQ(l.caption, expected) << kMainDialogControls[i].name;
        // The label sits inside the same group box as its control (a list's height
        // counts its drop-down, which reaches beyond the box).
        if (kMainDialogControls[i].kind != ControlKind::ComboBox) {
            EXPECT_EQ(GroupIndexOf(static_cast<std::size_t>(label)), GroupIndexOf(i));
        }
    }
    EXPECT_EQ(labelled, 9u);
}

TEST(ControlAccessTest, LabelsWidenIntoTheRoomBesideThem) {
    struct Case {
        Span now;
        int needed, roomLeft, roomRight;
        Span fitted;
    };
    const Case cases[] = {
        {{100, 40}, 30, 90, 160, {100, 40}},   // fits: unchanged
        {{100, 40}, 46, 90, 160, {100, 46}},   // to the right first
        {{100, 40}, 55, 90, 150, {95, 55}},    // then to the left
        {{100, 40}, 90, 90, 150, {90, 60}},    // all the room there is
        {{100, 40}, 45, 100, 140, {100, 40}},  // no room: as it was
    };
    for (const Case& c : cases) {
        const Span s = FitSpan(c.now, c.needed, c.roomLeft, c.roomRight);
        EXPECT_EQ(s.left, c.fitted.left) << c.needed;
        EXPECT_EQ(s.width, c.fitted.width) << c.needed;
    }
    // In the table: a suffix label may reach its edit but not into it; the notification
    // line its box's frame.
    for (std::size_t i = 0; i < kMainControlCount; ++i) {
        const ControlSpec& c = kMainDialogControls[i];
        if (c.id == IDC_T3_SUFFIX) {
            const LabelRoom room = LabelRoomOf(static_cast<std::size_t>(LabelIndexOf(i)));
            EXPECT_EQ(room.right, c.x);
            EXPECT_GT(room.left, 276);  // inside the "Track3" box
        }
        if (c.id == IDC_NOTIFY_TEXT) {
            const LabelRoom room = LabelRoomOf(i);
            EXPECT_GT(room.left, 7);
            EXPECT_LT(room.right, 7 + 260);
        }
    }
}

TEST(ReadableColourTest, ContrastAndLightening) {
    EXPECT_NEAR(ContrastRatio({0, 0, 0}, {255, 255, 255}), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio({90, 90, 90}, {90, 90, 90}), 1.0, 1e-9);
    // The fixed blue on a dark grey: hard to read.
    EXPECT_LT(ContrastRatio({0, 0, 250}, {53, 53, 53}), 2.5);

    struct Case {
        Rgb colour, window, text;
        Rgb expected;  // {-1} when only the contrast and hue are checked
    };
    const Case cases[] = {
        {{0, 0, 250}, {239, 239, 239}, {0, 0, 0}, {0, 0, 250}},  // light: exact
        {{250, 0, 0}, {255, 255, 255}, {0, 0, 0}, {250, 0, 0}},  // even where it reads poorly
        {{0, 0, 250}, {53, 53, 53}, {255, 255, 255}, {-1, 0, 0}},
        {{250, 0, 0}, {30, 30, 30}, {220, 220, 220}, {-1, 0, 0}},
        {{255, 255, 0}, {20, 20, 20}, {255, 255, 255}, {255, 255, 0}},     // reads well already
        {{0, 0, 250}, {150, 150, 150}, {255, 255, 255}, {255, 255, 255}},  // out of reach
    };
    for (const Case& c : cases) {
        const Rgb got = TextColourOn(c.colour, c.window, c.text);
        if (c.expected.r >= 0) {
            EXPECT_EQ(got, c.expected) << c.colour.r << "," << c.colour.b;
            continue;
        }
        EXPECT_GE(ContrastRatio(got, c.window), kMinimumTextContrast);
        EXPECT_LT(ContrastRatio(got, c.window), kMinimumTextContrast + 0.2);  // no lighter
        EXPECT_EQ(QColor(got.r, got.g, got.b).hsvHue(),
                  QColor(c.colour.r, c.colour.g, c.colour.b).hsvHue());
    }
    EXPECT_EQ(DisabledFieldBackground({255, 255, 255}, {239, 239, 239}, {230, 230, 230}),
              (Rgb{239, 239, 239}));
    EXPECT_EQ(DisabledFieldBackground({255, 255, 255}, {255, 255, 255}, {230, 230, 230}),
              (Rgb{230, 230, 230}));
}

}  // namespace
}  // namespace tarvik
