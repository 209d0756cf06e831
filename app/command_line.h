#pragma once

#include <QString>
#include <QStringList>

namespace tarvik {

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    QStringList ports;      // --port, in the order given; empty: the system's list
    bool simulate = false;  // --simulate
    QString encoding;       // --encoding; empty: the locale's
    QString text;           // help, version or error text to print
};

// Names the application and its version; needs only a QCoreApplication.
void SetUpApplicationNames();
// Names the application (for --version and the desktop entry) and sets its icon.
// Sets no display name: the platform would append it to every window title.
void SetUpApplication();

// Parses the program's arguments (the program name first). Checks that every
// --port path exists and is not plainly something other than a serial port, and that
// the encoding is one the system knows; never exits by itself.
CommandLine ParseCommandLine(const QStringList& arguments);

}  // namespace tarvik
