/*
 * PortFixture builds a SerialPort whose owner counts each hand-over and pushes that read's bytes
 * into a HandOver. It records failures under a mutex and pumps the hand-over when asked to
 * dispatch. Tests pump bytes as the UI thread would and read failures through Errors or
 * FirstError.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "link/serial_port.h"
#include "tests/link/hand_over.h"

namespace tarvik::test {

using Bytes = std::vector<std::uint8_t>;

// A port wired to a test "UI thread": each read's bytes through one blocking hand-over,
// failures recorded.
struct PortFixture {
    // port is declared last, so the members its callbacks capture exist before it starts and
    // outlive it.
    explicit PortFixture(std::unique_ptr<SerialDevice> device) : port(Owner(), std::move(device)) {}

    SerialOwner Owner() {
        return SerialOwner{[this](const std::uint8_t* b, std::size_t n) {
                               ++handOvers;
                               bytes.DeliverAll(b, n);
                           },
                           [this](const PortFailure& f) {
                               std::lock_guard<std::mutex> lock(errorMutex);
                               errors.push_back(f);
                           },
                           [this] { bytes.Pump(); }};
    }

    std::vector<PortFailure> Errors() {
        std::lock_guard<std::mutex> lock(errorMutex);
        return errors;
    }
    std::string FirstError() {
        const auto e = Errors();
        // The first failure as "call errno", for test messages.
        return e.empty() ? std::string() : e[0].call + " " + std::to_string(e[0].error);
    }

    HandOver<std::uint8_t> bytes;
    std::atomic<int> handOvers{0};
    std::mutex errorMutex;
    std::vector<PortFailure> errors;
    SerialPort port;
};

// n bytes counting up from start, wrapping past 255.
inline Bytes Sequence(std::size_t n, std::uint8_t start = 0) {
    Bytes b(n);
    std::iota(b.begin(), b.end(), start);
    return b;
}

}  // namespace tarvik::test
