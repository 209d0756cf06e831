#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace tarvik::test {

// Two COM ports wired to each other (a null-modem pair; under Wine two pseudo-terminals
// joined by a relay): the port under test opens `port`, the test plays the device on
// `peer`. Named in TARVIK_TEST_COM_PAIR as "COM21,COM22".
struct ComPairNames {
    std::string port;
    std::string peer;
};

inline bool ComPairFromEnvironment(ComPairNames& names) {
    const char* value = std::getenv("TARVIK_TEST_COM_PAIR");
    if (value == nullptr) {
        return false;
    }
    const std::string text(value);
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos || comma == 0 || comma + 1 == text.size()) {
        return false;
    }
    names.port = text.substr(0, comma);
    names.peer = text.substr(comma + 1);
    return true;
}

inline bool RunningUnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// One end opened plainly (no overlapped I/O), raw 8N1 at 9600; reads wait at most 50 ms.
class ComEnd {
  public:
    explicit ComEnd(const std::string& name) {
        m_handle = CreateFileA(("\\\\.\\" + name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (m_handle == INVALID_HANDLE_VALUE) {
            return;
        }
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        GetCommState(m_handle, &dcb);
        dcb.BaudRate = CBR_9600;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        SetCommState(m_handle, &dcb);
        COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, 50, 0, 5000};
        SetCommTimeouts(m_handle, &timeouts);
    }
    ~ComEnd() { Close(); }
    ComEnd(const ComEnd&) = delete;
    ComEnd& operator=(const ComEnd&) = delete;

    bool Ok() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE Handle() const { return m_handle; }
    void Close() {
        if (m_handle != INVALID_HANDLE_VALUE) {
            CloseHandle(m_handle);
            m_handle = INVALID_HANDLE_VALUE;
        }
    }

    bool Send(const std::vector<std::uint8_t>& bytes) {
        DWORD written = 0;
        return WriteFile(m_handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                         nullptr) &&
               written == bytes.size();
    }

    // Reads until `count` bytes came or the timeout passed.
    std::vector<std::uint8_t> Receive(
        std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::vector<std::uint8_t> got;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::uint8_t buf[512];
            DWORD n = 0;
            if (!ReadFile(m_handle, buf, sizeof buf, &n, nullptr)) {
                break;
            }
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }

    // Bytes received and not read yet.
    DWORD Waiting() {
        DWORD errors = 0;
        COMSTAT status{};
        return ClearCommError(m_handle, &errors, &status) ? status.cbInQue : 0;
    }

  private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

// Waits until `count` bytes sent from the peer have reached `name`'s input queue, so a
// test can tell what an open does with them. Opens the port for the look and closes it.
inline bool WaitForWaitingBytes(const std::string& name, DWORD count,
                                std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    ComEnd end(name);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (end.Ok() && std::chrono::steady_clock::now() < deadline) {
        if (end.Waiting() >= count) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace tarvik::test
