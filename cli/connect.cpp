#include "cli/connect.h"

#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <vector>

namespace tarvik::cli {

namespace {

constexpr char kTool[] = "tarvikctl: ";

#ifdef _WIN32
// Every user may open the system's COM ports; one that will not open is in use or absent
// (see open_problem_win.cpp).
bool IsPermissionDenied(const std::string&) {
    return false;
}
#else
bool IsPermissionDenied(const std::string& path) {
    return access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES;
}
#endif

// Asks for the configuration; the answer makes the session.
Outcome Handshake(std::unique_ptr<Transport> transport, std::chrono::milliseconds sessionTimeout,
                  std::chrono::milliseconds answerTimeout, std::unique_ptr<Session>& session,
                  ReaderConfig& config) {
    auto s = std::make_unique<Session>(std::move(transport), sessionTimeout);
    Response answer;
    const Outcome o = s->Request(ReadConfigFrame(), answer, answerTimeout);
    if (o == Outcome::Ok) {
        config = DecodeConfig(answer.data.data(), answer.data.size());
        session = std::move(s);
    }
    return o;
}

std::string NoAnswer(const std::string& path, std::chrono::milliseconds timeout) {
    return std::string(kTool) + "no answer from the reader at " + path + " within " +
           std::to_string(timeout.count()) + " ms";
}

int ConnectUsb(const Environment& env, const ConnectOptions& options, std::ostream& err,
               std::unique_ptr<Session>& session, ReaderConfig& config) {
    const std::vector<HidDeviceInfo> devices =
        env.hid ? env.hid->Enumerate() : std::vector<HidDeviceInfo>{};
    const HidDeviceInfo* reader = FindReader(devices);
    if (reader == nullptr) {
        err << kTool << "no Tarvik reader found on USB\n";
        return kExitNoReader;
    }
    std::unique_ptr<HidDevice> device = env.hid->Open(reader->path);
    if (!device) {
        err << kTool << "cannot open the USB reader at " << reader->path << ": "
            << UsbOpenProblem(reader->path) << "\n";
        return kExitNoReader;
    }
    const std::string path = reader->path;
    auto transport = std::make_unique<UsbTransport>(path, std::move(device), env.usbReportGap);
    if (Handshake(std::move(transport), options.timeout, options.timeout, session, config) !=
        Outcome::Ok) {
        err << NoAnswer(path, options.timeout) << "\n";
        return kExitNoReader;
    }
    return kExitOk;
}

int ConnectSerial(const Environment& env, const ConnectOptions& options, std::ostream& err,
                  std::unique_ptr<Session>& session, ReaderConfig& config) {
    std::unique_ptr<SerialTransport> transport;
    if (env.makeSerial) {
        transport = SerialTransport::Open(env.makeSerial, options.port);
    }
    if (!transport) {
        err << kTool << "cannot open " << options.port << ": " << SerialOpenProblem(options.port)
            << "\n";
        return kExitNoReader;
    }
    if (Handshake(std::move(transport), options.timeout, options.timeout, session, config) !=
        Outcome::Ok) {
        err << NoAnswer(options.port, options.timeout) << "\n";
        return kExitNoReader;
    }
    return kExitOk;
}

int ConnectAuto(const Environment& env, const ConnectOptions& options, std::ostream& err,
                std::unique_ptr<Session>& session, ReaderConfig& config) {
    std::vector<std::string> notes;
    if (!options.serialOnly && env.hid) {
        const std::vector<HidDeviceInfo> devices = env.hid->Enumerate();
        if (const HidDeviceInfo* reader = FindReader(devices)) {
            const std::string path = reader->path;
            if (std::unique_ptr<HidDevice> device = env.hid->Open(path)) {
                auto transport =
                    std::make_unique<UsbTransport>(path, std::move(device), env.usbReportGap);
                if (Handshake(std::move(transport), options.timeout, options.timeout, session,
                              config) == Outcome::Ok) {
                    return kExitOk;
                }
                notes.push_back("USB reader at " + path + ": no answer");
            } else {
                notes.push_back("USB reader at " + path + ": " + UsbOpenProblem(path));
            }
        }
    }
    int tried = 0;
    if (env.ports && env.makeSerial) {
        ComPortList list;
        const int count = env.ports->ListComPorts(list);
        const std::chrono::milliseconds probe = std::min(options.timeout, kProbeTimeout);
        for (int i = 0; i + 1 < count && i < static_cast<int>(list.size()); ++i) {
            const std::string& path = list[static_cast<std::size_t>(i)];
            if (path.empty()) {
                continue;
            }
            ++tried;
            auto transport = SerialTransport::Open(env.makeSerial, path);
            if (!transport) {
                if (IsPermissionDenied(path)) {
                    notes.push_back(path + ": " + SerialOpenProblem(path));
                }
                continue;
            }
            if (Handshake(std::move(transport), options.timeout, probe, session, config) ==
                Outcome::Ok) {
                return kExitOk;
            }
        }
    }
    err << kTool << "no Tarvik reader found (" << (options.serialOnly ? "" : "USB and ") << tried
        << " serial port" << (tried == 1 ? "" : "s") << " searched)\n";
    for (const std::string& note : notes) {
        err << kTool << note << "\n";
    }
    return kExitNoReader;
}

}  // namespace

#ifndef _WIN32
std::string SerialOpenProblem(const std::string& path) {
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0) {
        return "no such device";
    }
    if (IsPermissionDenied(path)) {
        std::string group = "dialout";
        if (const struct group* g = getgrgid(st.st_gid); g != nullptr && st.st_gid != 0) {
            group = g->gr_name;
        }
        return "permission denied; add your user to the '" + group + "' group (sudo usermod -aG " +
               group + " $USER) and log in again";
    }
    return "it is in use by another program or is not a serial port";
}

std::string UsbOpenProblem(const std::string& path) {
    const char* fix =
        "install the udev rule from packaging/udev/ into /etc/udev/rules.d/, run "
        "'sudo udevadm control --reload' and plug the reader in again";
    if (IsPermissionDenied(path)) {
        return std::string("permission denied; ") + fix;
    }
    return std::string("it cannot be opened (in use, or no access: ") + fix + ")";
}
#endif

int Connect(const Environment& env, const ConnectOptions& options, std::ostream& err,
            std::unique_ptr<Session>& session, ReaderConfig& config) {
    switch (options.link) {
        case LinkChoice::Usb:
            return ConnectUsb(env, options, err, session, config);
        case LinkChoice::Serial:
            return ConnectSerial(env, options, err, session, config);
        case LinkChoice::Auto:
            break;
    }
    return ConnectAuto(env, options, err, session, config);
}

}  // namespace tarvik::cli
