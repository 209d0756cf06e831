#include <QApplication>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "app/command_line.h"
#include "app/tarvik_program.h"

int main(int argc, char* argv[]) {
    {
        // --help and --version need no window system: answer them before one is
        // opened, so they work without a display. Anything else, Qt's own options
        // included, is read again below once the window system is up.
        QCoreApplication early(argc, argv);
        tarvik::SetUpApplicationNames();
        const tarvik::CommandLine cl = tarvik::ParseCommandLine(QCoreApplication::arguments());
        if (cl.action == tarvik::CommandLine::Action::Help ||
            cl.action == tarvik::CommandLine::Action::Version) {
            std::fputs(cl.text.toLocal8Bit().constData(), stdout);
            return 0;
        }
    }

    QApplication app(argc, argv);
    tarvik::SetUpApplication();

    const tarvik::CommandLine cl = tarvik::ParseCommandLine(QApplication::arguments());
    switch (cl.action) {
        case tarvik::CommandLine::Action::Help:
        case tarvik::CommandLine::Action::Version:
            std::fputs(cl.text.toLocal8Bit().constData(), stdout);
            return 0;
        case tarvik::CommandLine::Action::Error:
            std::fprintf(stderr, "tarvik: %s", cl.text.toLocal8Bit().constData());
            return 2;
        case tarvik::CommandLine::Action::Run:
            break;
    }

    tarvik::ProgramOptions options;
    options.simulate = cl.simulate;
    options.encoding = cl.encoding.toStdString();
    for (const QString& port : cl.ports) {
        options.ports.push_back(port.toLocal8Bit().toStdString());
    }
    tarvik::TarvikProgram program(options);
    if (!program.ok()) {
        std::fprintf(stderr, "tarvik: %s\n", program.error().toLocal8Bit().constData());
        return 1;
    }
    program.exec();
    return 0;
}
