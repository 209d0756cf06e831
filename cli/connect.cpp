/*
 * Opens a session with a reader over USB, over a named serial port, or by searching both, and
 * hands it and the decoded configuration to the caller of Connect. Each path opens a transport and
 * then runs Handshake, where only a full configuration answer creates the session; shorter frames
 * of the same code mark the line as one that echoes. A failure is written to `err` and returns
 * kExitNoReader, and a stop returns StopStatus. ConnectStage tells a link that never opened apart
 * from a reader that stayed silent. SerialOpenProblem and UsbOpenProblem turn refusals to open
 * into sentences, adding the remedy when access is denied.
 */
#include "cli/connect.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <vector>

#include "cli/text_escape.h"
#include "link/port_error.h"
#include "link/reader_identity.h"

namespace tarvik::cli {

namespace {

#ifndef _WIN32
bool IsPermissionDenied(const std::string& path) {
    // Only an access check that fails with EACCES counts. A missing path or any other errno falls
    // to the general message.
    return access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES;
}
#endif

enum class Handshaken { Ok, NoAnswer, NotAReader, Gone, Stopped };

// Asks for the configuration; the answer makes the session. A frame of the right code
// that is too short to be a configuration (the echo of the query, on a line that loops
// back) is passed over: a real reader behind such a line still answers after it.
// A stop signal ends the wait for the answer, and every later one of the session.
Handshaken Handshake(const Environment& env, std::unique_ptr<Transport> transport,
                     std::chrono::milliseconds sessionTimeout,
                     std::chrono::milliseconds answerTimeout, std::unique_ptr<Session>& session,
                     ReaderConfig& config, std::string* problem = nullptr) {
    // The stop is attached to the transport before the session takes ownership of it, so it can
    // cut short the handshake's own wait.
    transport->StopOn(env.stop, env.stopBell);
    auto s = std::make_unique<Session>(std::move(transport), sessionTimeout);
    Response answer;
    bool sawShort = false;
    // The predicate accepts only a full configuration. A shorter frame of that code is passed over
    // and recorded in sawShort while the wait continues, up to answerTimeout.
    const Outcome o = s->Request(ReadConfigFrame(), answer, answerTimeout, [&](const Response& r) {
        const bool full = IsConfiguration(r);
        sawShort = sawShort || !full;
        return full;
    });
    if (o == Outcome::Ok) {
        config = DecodeConfig(answer.data.data(), answer.data.size());
        // A line that echoed the query back is flagged on the session, which keeps it for later
        // requests.
        s->SetLineEchoes(sawShort);
        // The session is handed out only on success. On any other outcome `s` and its transport
        // are destroyed when the function returns.
        session = std::move(s);
        return Handshaken::Ok;
    }
    if (o == Outcome::Stopped) {
        // A stop leaves `problem` untouched, because callers report it as an interruption rather
        // than a link error.
        return Handshaken::Stopped;
    }
    if (problem != nullptr) {
        *problem = s->Link().TakeError();
    }
    if (o == Outcome::Gone) {
        return Handshaken::Gone;
    }
    // A short echo followed by silence means the line loops back rather than leading to a reader.
    // Silence with no echo is simply no answer.
    return sawShort ? Handshaken::NotAReader : Handshaken::NoAnswer;
}

std::string NotAReader(const std::string& path) {
    return std::string(kTool) + path +
           " answered with what it was sent, not a configuration: it is not a Tarvik reader";
}

std::string NoAnswer(const std::string& path, std::chrono::milliseconds timeout) {
    return std::string(kTool) + "no answer from the reader at " + path + " within " +
           std::to_string(timeout.count()) + " ms";
}

int Interrupted(const Environment& env, const ConnectOptions& options, std::ostream& err) {
    // With stopEnds set, the stop is the command's normal end, so only the status is returned.
    if (!options.stopEnds) {
        err << kTool << "interrupted\n";
    }
    return StopStatus(env);
}

bool StopAsked(const Environment& env) {
    return env.stop != nullptr && env.stop->load();
}

std::chrono::milliseconds AnswerTimeout(const ConnectOptions& options) {
    // A handshakeTimeout of 0 falls back to the general timeout, so timeout 1000 ms with
    // handshakeTimeout 0 waits 1000 ms for the first answer.
    return options.handshakeTimeout.count() > 0 ? options.handshakeTimeout : options.timeout;
}

// The reader's interface: the one at `device`, or the first found when it is empty.
const HidDeviceInfo* PickUsbReader(const std::vector<HidDeviceInfo>& devices,
                                   const std::string& device, std::string& problem) {
    if (device.empty()) {
        const HidDeviceInfo* reader = FindReader(devices);
        if (reader == nullptr) {
            problem = "no Tarvik reader found on USB";
        }
        return reader;
    }
    // A path the user named must appear in the list and be a reader interface. A listed interface
    // that is not a reader gets its own message, separate from a path that is not found.
    for (const HidDeviceInfo& d : devices) {
        if (d.path == device) {
            if (IsReader(d)) {
                return &d;
            }
            problem = ToPrintable(device) + " is not a Tarvik reader interface this tool supports";
            return nullptr;
        }
    }
    problem = "no Tarvik reader on USB at " + ToPrintable(device);
    return nullptr;
}

int ConnectUsb(const Environment& env, const ConnectOptions& options, std::ostream& err,
               std::unique_ptr<Session>& session, ReaderConfig& config, ConnectStage& stage) {
    // Without a HID backend the list is empty and PickUsbReader fails, so env.hid is dereferenced
    // below only after a reader was listed.
    const std::vector<HidDeviceInfo> devices =
        env.hid ? env.hid->Enumerate() : std::vector<HidDeviceInfo>{};
    std::string problem;
    const HidDeviceInfo* reader = PickUsbReader(devices, options.device, problem);
    if (reader == nullptr) {
        err << kTool << problem << "\n";
        return kExitNoReader;
    }
    std::unique_ptr<HidDevice> device = env.hid->Open(reader->path);
    if (!device) {
        err << kTool << "cannot open the USB reader at " << reader->path << ": "
            << UsbOpenProblem(reader->path) << "\n";
        return kExitNoReader;
    }
    // From here on, a failure means a silent reader rather than a link that would not open.
    stage = ConnectStage::Opened;
    const std::string path = reader->path;
    auto transport = std::make_unique<UsbTransport>(path, std::move(device), env.usbReportGap);
    const Handshaken h = Handshake(env, std::move(transport), options.timeout,
                                   AnswerTimeout(options), session, config, &problem);
    if (h == Handshaken::Stopped) {
        return Interrupted(env, options, err);
    }
    if (h != Handshaken::Ok) {
        // Over USB an echoing line is not reported separately. Without a link error, both
        // NotAReader and NoAnswer print the no-answer message.
        err << (problem.empty() ? NoAnswer(path, AnswerTimeout(options)) : kTool + problem) << "\n";
        return kExitNoReader;
    }
    stage = ConnectStage::Connected;
    return kExitOk;
}

int ConnectSerial(const Environment& env, const ConnectOptions& options, std::ostream& err,
                  std::unique_ptr<Session>& session, ReaderConfig& config, ConnectStage& stage) {
    std::unique_ptr<SerialTransport> transport;
    // With no serial factory, openError stays ENODEV and the message reads "cannot open <port>: no
    // such device".
    int openError = ENODEV;
    std::string setupProblem;
    if (env.makeSerial) {
        transport = SerialTransport::Open(env.makeSerial, options.port, openError, &setupProblem);
    }
    if (!transport) {
        // A setup problem reported by Open takes precedence over the errno-based sentence.
        err << kTool
            << (setupProblem.empty() ? SerialOpenProblem(options.port, openError) : setupProblem)
            << "\n";
        return kExitNoReader;
    }
    stage = ConnectStage::Opened;
    std::string problem;
    const Handshaken h = Handshake(env, std::move(transport), options.timeout,
                                   AnswerTimeout(options), session, config, &problem);
    if (h == Handshaken::Ok) {
        stage = ConnectStage::Connected;
        return kExitOk;
    }
    if (h == Handshaken::Stopped) {
        return Interrupted(env, options, err);
    }
    // Messages are chosen in this order of precedence: the link's error, then the echo, then
    // silence.
    if (!problem.empty()) {
        err << kTool << problem << "\n";  // what happened to the port says it best
    } else if (h == Handshaken::NotAReader) {
        err << NotAReader(options.port) << "\n";
    } else {
        err << NoAnswer(options.port, AnswerTimeout(options)) << "\n";
    }
    return kExitNoReader;
}

// The first reader on USB. NoAnswer also where there is none or it does not open;
// what went wrong goes to `notes`.
Handshaken TryUsb(const Environment& env, const ConnectOptions& options,
                  std::unique_ptr<Session>& session, ReaderConfig& config,
                  std::vector<std::string>& notes) {
    // The caller has already checked env.hid. Only the first reader found is tried.
    const std::vector<HidDeviceInfo> devices = env.hid->Enumerate();
    const HidDeviceInfo* reader = FindReader(devices);
    if (reader == nullptr) {
        return Handshaken::NoAnswer;
    }
    const std::string path = reader->path;
    std::unique_ptr<HidDevice> device = env.hid->Open(path);
    if (!device) {
        notes.push_back("USB reader at " + path + ": " + UsbOpenProblem(path));
        return Handshaken::NoAnswer;
    }
    auto transport = std::make_unique<UsbTransport>(path, std::move(device), env.usbReportGap);
    std::string problem;
    // Both waits use options.timeout here, so handshakeTimeout applies only when the link is
    // chosen explicitly.
    const Handshaken h = Handshake(env, std::move(transport), options.timeout, options.timeout,
                                   session, config, &problem);
    // A failed USB handshake is recorded in `notes`, and ConnectAuto then goes on to the serial
    // ports.
    if (h != Handshaken::Ok && h != Handshaken::Stopped) {
        notes.push_back(problem.empty() ? "USB reader at " + path + ": no answer" : problem);
    }
    return h;
}

// Each serial port the system lists, in turn, until one answers; `tried` counts those
// opened or refused. NoAnswer when none did.
Handshaken TrySerialPorts(const Environment& env, const ConnectOptions& options,
                          std::unique_ptr<Session>& session, ReaderConfig& config,
                          std::vector<std::string>& notes, int& tried) {
    ComPortList list;
    const int count = env.ports->ListComPorts(list);
    // Each port gets kProbeTimeout, or less when the options' timeout is shorter: a 300 ms timeout
    // probes each port for 300 ms.
    const std::chrono::milliseconds probe = std::min(options.timeout, kProbeTimeout);
    for (int i = 0; i + 1 < count && i < static_cast<int>(list.size()); ++i) {
        const std::string& path = list[static_cast<std::size_t>(i)];
        if (path.empty()) {
            continue;
        }
        // The stop is checked before each port, so a stop between probes ends the search without
        // opening another port.
        if (StopAsked(env)) {
            return Handshaken::Stopped;
        }
        // `tried` counts every port an open was attempted on, whether it was refused or not, for
        // the summary line.
        ++tried;
        int openError = 0;
        auto transport = SerialTransport::Open(env.makeSerial, path, openError);
        if (!transport) {
            // Only permission refusals leave a note, since they come with a remedy. Other refusals
            // are skipped silently.
            if (openError == EACCES || openError == EPERM) {
                notes.push_back(SerialOpenProblem(path, openError));
            }
            continue;
        }
        // No problem pointer is passed, so a link error on a probed port is not reported and the
        // search moves on.
        const Handshaken h =
            Handshake(env, std::move(transport), options.timeout, probe, session, config);
        if (h == Handshaken::Ok || h == Handshaken::Stopped) {
            return h;
        }
        if (h == Handshaken::NotAReader) {
            // Ports that went away or stayed silent leave no note.
            notes.push_back(path + ": answered with what it was sent, not a Tarvik reader");
        }
    }
    return Handshaken::NoAnswer;
}

int ConnectAuto(const Environment& env, const ConnectOptions& options, std::ostream& err,
                std::unique_ptr<Session>& session, ReaderConfig& config) {
    std::vector<std::string> notes;
    int tried = 0;
    Handshaken h = Handshaken::NoAnswer;
    // USB is tried first, unless the command works over serial only or there is no HID backend.
    if (!options.serialOnly && env.hid) {
        h = TryUsb(env, options, session, config, notes);
    }
    // A stop during the USB attempt ends the search. Any other USB failure falls through to the
    // serial ports, provided a port list and a serial factory exist.
    if (h != Handshaken::Ok && h != Handshaken::Stopped && env.ports && env.makeSerial) {
        h = TrySerialPorts(env, options, session, config, notes, tried);
    }
    if (h == Handshaken::Ok) {
        return kExitOk;
    }
    if (h == Handshaken::Stopped) {
        return Interrupted(env, options, err);
    }
    // With 3 ports tried and USB searched, this reads "no Tarvik reader found (USB and 3 serial
    // ports searched)". With exactly one port, the plural "s" is dropped.
    err << kTool << "no Tarvik reader found (" << (options.serialOnly ? "" : "USB and ") << tried
        << " serial port" << (tried == 1 ? "" : "s") << " searched)\n";
    // The notes collected during the search follow the summary, one line each.
    for (const std::string& note : notes) {
        err << kTool << note << "\n";
    }
    return kExitNoReader;
}

}  // namespace

bool IsConfiguration(const Response& answer) {
    // The decision rests on the command code and data length alone, so an echoed query with the
    // same code is recognised by being shorter.
    return IsConfigurationAnswer(answer.command, answer.data.size());
}

std::string SerialOpenProblem(const std::string& path, int error) {
    // ENOTTY is checked before anything else: it is reported as the path not being a serial port.
    if (error == ENOTTY) {
        return path + " is not a serial port";
    }
    const std::string head = "cannot open " + path + ": ";
    // An empty path reads as "no such device" whatever errno came back.
    if (path.empty() || error == ENOENT || error == ENXIO || error == ENODEV) {
        return head + "no such device";
    }
    if (error == EACCES || error == EPERM) {
        // Windows lets every user open its COM ports and names no group.
        std::string group = DeviceGroupName(path);
        if (group.empty()) {
            group = "dialout";
        }
        return head + "permission denied (add your user to the " + group + " group)";
    }
    if (error == EBUSY) {
        return head + "it is in use by another program";
    }
    return head + ErrorWords(error);
}

#ifndef _WIN32  // see open_problem_win.cpp
std::string UsbOpenProblem(const std::string& path) {
    const char* fix =
        "install the udev rule from packaging/udev/ into /etc/udev/rules.d/, run "
        "'sudo udevadm control --reload' and plug the reader in again";
    // Only a denied access check gets the permission wording. Anything else, such as a device held
    // by another program, gets the combined message.
    if (IsPermissionDenied(path)) {
        return std::string("permission denied; ") + fix;
    }
    return std::string("it cannot be opened (in use, or no access: ") + fix + ")";
}
#endif

int Connect(const Environment& env, const ConnectOptions& options, std::ostream& err,
            std::unique_ptr<Session>& session, ReaderConfig& config, ConnectStage* stage) {
    ConnectStage reached = ConnectStage::NotOpened;
    int rc = kExitNoReader;
    switch (options.link) {
        case LinkChoice::Usb:
            rc = ConnectUsb(env, options, err, session, config, reached);
            break;
        case LinkChoice::Serial:
            rc = ConnectSerial(env, options, err, session, config, reached);
            break;
        case LinkChoice::Auto:
            rc = ConnectAuto(env, options, err, session, config);
            // The automatic search never reports Opened. A failure leaves NotOpened even when some
            // port opened and then stayed silent.
            reached = rc == kExitOk ? ConnectStage::Connected : ConnectStage::NotOpened;
            break;
    }
    if (stage != nullptr) {
        *stage = reached;
    }
    return rc;
}

}  // namespace tarvik::cli
