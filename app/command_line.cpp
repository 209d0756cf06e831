#include "app/command_line.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>

#include <cerrno>

#include "app/app_icon.h"
#include "link/platform_links.h"
#include "text/text_codec.h"

namespace tarvik {

void SetUpApplicationNames() {
    QCoreApplication::setApplicationName(QStringLiteral("tarvik"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.06"));
}

void SetUpApplication() {
    SetUpApplicationNames();
    QApplication::setDesktopFileName(QStringLiteral("tarvik"));
    QApplication::setWindowIcon(AppIcon());
}

CommandLine ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Configuration and test tool for the Tarvik magnetic-stripe card reader."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("Probe this serial device instead of the system's port list "
                       "(repeatable; probed in the order given)."),
        QStringLiteral("PATH"));
    const QCommandLineOption simulateOption(
        QStringLiteral("simulate"),
        QStringLiteral("Start a built-in simulated reader, reachable over COM and USB."));
    const QCommandLineOption encodingOption(
        QStringLiteral("encoding"),
        QStringLiteral("Text encoding of the reader's prefixes, suffixes and card data, "
                       "e.g. GB18030 or CP1252 (default: the locale's)."),
        QStringLiteral("NAME"));
    parser.addOption(portOption);
    parser.addOption(simulateOption);
    parser.addOption(encodingOption);

    CommandLine result;
    auto fail = [&result](const QString& message) {
        result.action = CommandLine::Action::Error;
        result.text = message + QStringLiteral("\nTry '--help' for more information.\n");
        return result;
    };

    if (!parser.parse(arguments)) {
        return fail(parser.errorText());
    }
    if (parser.isSet(helpOption)) {
        result.action = CommandLine::Action::Help;
        result.text = parser.helpText();
        return result;
    }
    if (parser.isSet(versionOption)) {
        result.action = CommandLine::Action::Version;
        result.text = QCoreApplication::applicationName() + QLatin1Char(' ') +
                      QCoreApplication::applicationVersion() + QLatin1Char('\n');
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        return fail(QStringLiteral("Unexpected argument '%1'.")
                        .arg(parser.positionalArguments().constFirst()));
    }
    result.simulate = parser.isSet(simulateOption);
    result.ports = parser.values(portOption);
    if (result.simulate && !result.ports.isEmpty()) {
        return fail(
            QStringLiteral("'--port' and '--simulate' cannot be combined: "
                           "the simulated reader brings its own port."));
    }
    if (parser.isSet(encodingOption)) {
        result.encoding = parser.value(encodingOption);
        if (result.encoding.isEmpty()) {
            return fail(QStringLiteral("'--encoding' needs an encoding name."));
        }
        std::string error;
        if (!TextCodec::Open(result.encoding.toStdString(), "UTF-8", error)) {
            QString message = QString::fromStdString(error);
            message[0] = message[0].toUpper();
            return fail(message + QLatin1Char('.'));
        }
    }
    for (const QString& port : result.ports) {
        if (port.isEmpty()) {
            return fail(QStringLiteral("'--port' needs a device path."));
        }
        if (!QFileInfo::exists(port)) {
            return fail(QStringLiteral("Serial device '%1' does not exist.").arg(port));
        }
        // A mistyped path must not have the reader's query written into it.
        if (TerminalPathProblem(port.toLocal8Bit().toStdString()) == ENOTTY) {
            return fail(QStringLiteral("'%1' is not a serial port.").arg(port));
        }
    }
    return result;
}

}  // namespace tarvik
