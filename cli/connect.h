#pragma once

#include <chrono>
#include <iosfwd>
#include <memory>
#include <string>

#include "cli/answer_timeout.h"
#include "cli/config_model.h"
#include "cli/environment.h"
#include "cli/session.h"

namespace tarvik::cli {

enum class LinkChoice { Auto, Serial, Usb };

struct ConnectOptions {
    LinkChoice link = LinkChoice::Auto;
    std::string port;    // LinkChoice::Serial
    std::string device;  // LinkChoice::Usb: the interface at this path; empty: the first reader
    std::chrono::milliseconds timeout = kAnswerTimeout;
    // How long the first answer may take; 0: `timeout`.
    std::chrono::milliseconds handshakeTimeout{0};
    bool serialOnly = false;  // the command works over the serial link only
    // A stop is how the command ends (`watch`): not worth a message. Connect still
    // returns the stop's status, as no session was made.
    bool stopEnds = false;
};

// How far Connect got: a link that cannot be opened is told from a reader that is silent.
enum class ConnectStage { NotOpened, Opened, Connected };

// Each serial port found by the search gets at most this long to answer.
constexpr std::chrono::milliseconds kProbeTimeout{500};

// Opens the link and asks the reader for its configuration, which both proves it is a
// reader and gives the commands their starting point. Returns kExitOk, or kExitNoReader
// after telling `err` why, or the stop's status (StopStatus) when a stop ended it.
int Connect(const Environment& env, const ConnectOptions& options, std::ostream& err,
            std::unique_ptr<Session>& session, ReaderConfig& config, ConnectStage* stage = nullptr);

// Why a serial device could not be opened, given the errno value of the refusal, as a
// sentence naming the path; with the fix when it is a permission problem.
std::string SerialOpenProblem(const std::string& path, int error);
// The same for the USB reader's interface.
std::string UsbOpenProblem(const std::string& path);

// True when a configuration answer is long enough to be one.
bool IsConfiguration(const Response& answer);

}  // namespace tarvik::cli
