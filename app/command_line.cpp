#include "app/command_line.h"

#include <QApplication>

#include <string>
#include <vector>

#include "app/app_icon.h"
#include "app/program_options.h"

namespace tarvik {

void SetUpApplicationNames() {
    QCoreApplication::setApplicationName(QString::fromLatin1(kProgramName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kProgramVersion));
}

void SetUpApplication() {
    SetUpApplicationNames();
    QApplication::setDesktopFileName(QStringLiteral("tarvik"));
    QApplication::setWindowIcon(AppIcon());
}

CommandLine ParseCommandLine(const QStringList& arguments) {
    // The decisions are the program's own, shared with the Windows window.
    std::vector<std::string> args;
    for (const QString& argument : arguments) {
        args.push_back(argument.toStdString());
    }
    const ProgramCommandLine parsed = ParseProgramArguments(args);
    CommandLine result;
    switch (parsed.action) {
        case ProgramCommandLine::Action::Run:
            result.action = CommandLine::Action::Run;
            break;
        case ProgramCommandLine::Action::Help:
            result.action = CommandLine::Action::Help;
            break;
        case ProgramCommandLine::Action::Version:
            result.action = CommandLine::Action::Version;
            break;
        case ProgramCommandLine::Action::Error:
            result.action = CommandLine::Action::Error;
            break;
    }
    for (const std::string& port : parsed.ports) {
        result.ports.push_back(QString::fromStdString(port));
    }
    result.simulate = parsed.simulate;
    result.encoding = QString::fromStdString(parsed.encoding);
    result.text = QString::fromStdString(parsed.text);
    return result;
}

}  // namespace tarvik
