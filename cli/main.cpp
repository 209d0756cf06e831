#include <csignal>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/environment.h"
#include "cli/run.h"
#include "link/hidapi_backend.h"
#include "link/serial_port.h"
#include "link/udev_port_lister.h"

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) {
    g_stop = true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);

    // Ctrl-C ends `watch` cleanly, closing the port and the USB device.
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    tarvik::HidApiBackend hid;
    tarvik::UdevPortLister ports;
    tarvik::cli::Environment env;
    env.hid = &hid;
    env.ports = &ports;
    env.makeSerial = [](tarvik::SerialOwner owner) {
        return std::make_unique<tarvik::SerialPort>(std::move(owner));
    };
    env.stop = &g_stop;
    return tarvik::cli::Run(args, std::cout, std::cerr, env);
}
