#pragma once

#include <QApplication>

namespace tarvik::test {

// One QApplication for the whole test binary (GoogleTest owns main).
// Runs on the offscreen platform unless the environment names another.
inline QApplication& App() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static int argc = 1;
    static char name[] = "tarvik_app_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace tarvik::test

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <functional>

namespace tarvik::test {

// Processes events until pred holds or the time is up; true when it holds.
inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QTest::qWait(5);
    }
    return true;
}

}  // namespace tarvik::test
