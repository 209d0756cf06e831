// Saves pictures of the main window (just started, and connected to the
// simulated reader with a card swiped, also under a dark palette), of the Card
// details window, of the Swipe test window and of the About box, for people to look at. Run under a
// real X server (xvfb-run); the output folder is the first argument. With a second argument only
// the main window is taken, that text added to the pictures' names (for runs at another scale).
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/about_dialog.h"
#include "app/card_details_window.h"
#include "app/main_window.h"
#include "app/qt_controls.h"
#include "app/swipe_test_window.h"
#include "app/tarvik_program.h"
#include "logic/control_ids.h"
#include "logic/swipe_test_session.h"
#include "qt_app.h"
#include "sim/reader_model.h"
#include "sim/sim_hid_backend.h"

namespace {

QString g_suffix;

bool Save(QWidget& w, const QDir& dir, const char* name) {
    const QString path =
        dir.filePath(QString::fromLatin1(name) + g_suffix + QStringLiteral(".png"));
    const bool ok = w.grab().save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED to save", qPrintable(path));
    return ok;
}

// A dark desktop's colours, as a dark theme sets them.
QPalette DarkPalette() {
    QPalette p;
    const QColor window(53, 53, 53);
    const QColor base(35, 35, 35);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Light, QColor(80, 80, 80));
    p.setColor(QPalette::Mid, QColor(40, 40, 40));
    p.setColor(QPalette::Dark, QColor(25, 25, 25));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, QColor(127, 127, 127));
    }
    return p;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    QDir().mkpath(dir.path());
    if (argc > 2) {
        g_suffix = QString::fromLocal8Bit(argv[2]);
    }

    tarvik::ProgramOptions options;
    options.simulate = true;
    tarvik::TarvikProgram program(options);
    if (!program.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(program.error()));
        return 1;
    }
    program.initDialog();
    tarvik::TarvikWindow& window = program.window();
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    bool ok = Save(window, dir, "main_window_start");

    tarvik::QtControls& ui = program.controls();
    qobject_cast<QAbstractButton*>(window.control(tarvik::IDC_USB_SWITCH))->click();
    if (!tarvik::test::WaitUntil([&] {
            return ui.GetText(tarvik::IDC_NOTIFY_TEXT) == "Tarvik connection is successful";
        })) {
        std::fprintf(stderr, "no connection to the simulated reader\n");
        return 1;
    }
    program.simulatedHid()->WithModel(
        tarvik::sim::SimHidBackend::kDefaultReaderPath,
        [](tarvik::sim::ReaderModel& m) { m.Swipe("%B6011000990139424^SAMPLE/CARD^2512?", true); });
    tarvik::test::WaitUntil([&] { return !ui.GetText(tarvik::IDC_DATA_DISPLAY).empty(); });
    // Prefixes and suffixes as the edits show them: a long one scrolls sideways, bytes
    // that are no text appear as escapes.
    ui.SetText(tarvik::IDC_T1_PREFIX, "%");
    ui.SetText(tarvik::IDC_T1_SUFFIX, "?");
    ui.SetText(tarvik::IDC_T2_PREFIX, "\xB0\xA1\xC3\xFB");
    ui.SetText(tarvik::IDC_T3_SUFFIX, "end of track three");
    ok = Save(window, dir, "main_window_connected") && ok;
    if (!g_suffix.isEmpty()) {
        qobject_cast<QAbstractButton*>(window.control(tarvik::IDC_CLOSE))->click();
        return ok ? 0 : 1;
    }

    const QPalette light = QApplication::palette();
    QApplication::setPalette(DarkPalette());
    QTest::qWait(50);
    ok = Save(window, dir, "main_window_dark") && ok;
    QApplication::setPalette(light);

    // That swipe and one more decoded, their numbers masked.
    program.simulatedHid()->WithModel(
        tarvik::sim::SimHidBackend::kDefaultReaderPath, [](tarvik::sim::ReaderModel& m) {
            m.Swipe("%B4111111111111111^DOE/JOHN^2912101?;4111111111111111=2912101?", false);
        });
    tarvik::CardDetailsWindow& details = program.cardDetailsWindow();
    window.findChild<QAction*>(QStringLiteral("ShowCardDetails"))->trigger();
    ok = QTest::qWaitForWindowExposed(&details) && ok;
    auto shows = [&](const char* value) {
        return !details.list()
                    ->findItems(QString::fromLatin1(value), Qt::MatchExactly | Qt::MatchRecursive,
                                1)
                    .isEmpty();
    };
    const bool masked = tarvik::test::WaitUntil(
        [&] { return shows("601100******9424") && shows("411111******1111"); });
    if (!masked) {
        std::fprintf(stderr, "the Card details window does not show the masked number\n");
    }
    ok = masked && Save(details, dir, "card_details") && ok;
    details.close();

    // A swipe test of twenty cards, two of them read without track 1.
    tarvik::card::SwipeExpectation expect;
    expect.enabled = {{true, true, false}};
    expect.enterAfter = true;
    tarvik::SwipeTestSession session(expect);
    session.Start();
    const std::string track2 = ";4111111111111111=29121010000000000000?\r\n";
    for (int i = 0; i < 20; ++i) {
        const std::string swipe =
            (i % 10 == 4 ? "" : "%B4111111111111111^DOE/JOHN^2912101000000000000000000?") + track2;
        const auto at = tarvik::SwipeTestSession::Clock::now();
        const std::size_t half = swipe.size() / 2;
        session.Feed(reinterpret_cast<const std::uint8_t*>(swipe.data()), half, at);
        session.Feed(reinterpret_cast<const std::uint8_t*>(swipe.data()) + half,
                     swipe.size() - half, at + std::chrono::milliseconds(31));
        session.EndSwipe();
    }
    tarvik::SwipeTestWindow swipeTest(session, &window);
    swipeTest.showBeside();
    ok = QTest::qWaitForWindowExposed(&swipeTest) && ok;
    QTest::qWait(50);
    ok = Save(swipeTest, dir, "swipe_test") && ok;
    swipeTest.close();

    tarvik::AboutDialog about(&window);
    about.show();
    ok = QTest::qWaitForWindowExposed(&about) && ok;
    ok = Save(about, dir, "about_box") && ok;
    about.close();

    qobject_cast<QAbstractButton*>(window.control(tarvik::IDC_CLOSE))->click();
    return ok ? 0 : 1;
}
