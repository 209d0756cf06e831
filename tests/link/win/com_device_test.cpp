#include "link/win/serial_port_win.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <numeric>

#include "link/port_error.h"
#include "link/win/win_error.h"
#include "tests/link/hand_over.h"
#include "tests/link/win/com_pair.h"

namespace tarvik {
namespace {

using test::ComEnd;
using test::ComPairNames;
using test::HandOver;
using Bytes = std::vector<std::uint8_t>;

#define REQUIRE_COM_PAIR(names)                                                          \
    ComPairNames names;                                                                  \
    if (!test::ComPairFromEnvironment(names)) {                                          \
        GTEST_SKIP() << "set TARVIK_TEST_COM_PAIR to two COM ports wired to each other"; \
    }

// A port wired to a test "UI thread": each read's bytes through one blocking hand-over,
// failures recorded.
struct PortFixture {
    explicit PortFixture(PortCalls calls = {}) : port(Owner(), std::move(calls)) {}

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
        return e.empty() ? std::string() : e[0].call + " " + std::to_string(e[0].error);
    }

    HandOver<std::uint8_t> bytes;
    std::atomic<int> handOvers{0};
    std::mutex errorMutex;
    std::vector<PortFailure> errors;
    SerialPort port;
};

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

Bytes Sequence(std::size_t n, std::uint8_t start = 0) {
    Bytes b(n);
    std::iota(b.begin(), b.end(), start);
    return b;
}

bool ReadLine(const std::string& name, DCB& dcb) {
    HANDLE h = CreateFileA(ComDeviceName(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    dcb = DCB{};
    dcb.DCBlength = sizeof dcb;
    const bool ok = GetCommState(h, &dcb) != FALSE;
    CloseHandle(h);
    return ok;
}

TEST(ComDeviceNameTest, NamesTheDeviceNamespace) {
    EXPECT_EQ(ComDeviceName("COM3"), "\\\\.\\COM3");
    EXPECT_EQ(ComDeviceName("com12"), "\\\\.\\com12");
    EXPECT_EQ(ComDeviceName("\\\\.\\COM12"), "\\\\.\\COM12");
}

TEST(ComDeviceNameTest, DeviceNamesAreToldFromFileNames) {
    const struct {
        const char* path;
        bool device;
    } cases[] = {
        {"NUL", true},
        {"nul", true},
        {"con.json", true},
        {"C:\\work\\aux.txt", true},
        {"out/prn", true},
        {"COM3", true},
        {"lpt1", true},
        {"CONOUT$", true},
        {"\\\\.\\COM12", true},
        {"\\\\.\\pipe\\x", true},
        {"COM12", false},
        {"COM0", false},
        {"comx", false},
        {"reader.json", false},
        {"C:\\nul\\x.json", false},
        {"console.json", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsDeviceName(c.path), c.device) << c.path;
    }
}

// The links' owners speak errno on every system.
TEST(ErrnoFromSystemErrorTest, MapsTheErrorsThePortMeets) {
    const struct {
        DWORD code;
        int error;
    } cases[] = {
        {ERROR_SUCCESS, 0},
        {ERROR_FILE_NOT_FOUND, ENOENT},
        {ERROR_PATH_NOT_FOUND, ENOENT},
        {ERROR_ACCESS_DENIED, EACCES},
        {ERROR_SHARING_VIOLATION, EBUSY},
        {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
        {ERROR_INVALID_HANDLE, EBADF},
        {ERROR_INVALID_PARAMETER, EINVAL},
        {ERROR_DEVICE_NOT_CONNECTED, ENODEV},
        {ERROR_GEN_FAILURE, EIO},
        {ERROR_CRC, EIO},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrnoFromSystemError(c.code), c.error) << c.code;
    }
}

// The port gets 9600 8N1 with RTS on while it is open, and whatever it had before when
// it is closed.
TEST(WinSerialPortTest, OpenSetsTheLineAndCloseRestoresIt) {
    REQUIRE_COM_PAIR(names);
    {
        HANDLE h = CreateFileA(ComDeviceName(names.port).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DCB before{};
        before.DCBlength = sizeof before;
        ASSERT_TRUE(GetCommState(h, &before));
        // What a pseudo-terminal keeps: it has no byte size or parity of its own.
        before.BaudRate = CBR_38400;
        before.StopBits = TWOSTOPBITS;
        before.fOutX = TRUE;
        before.fInX = TRUE;
        ASSERT_TRUE(SetCommState(h, &before));
        CloseHandle(h);
    }
    PortFixture f;
    ASSERT_TRUE(f.port.Open(names.port));
    f.port.StartMonitor();
    // A second handle only exists where the port's exclusivity is not enforced (Wine).
    DCB open{};
    if (ReadLine(names.port, open)) {
        EXPECT_EQ(open.BaudRate, static_cast<DWORD>(CBR_9600));
        EXPECT_EQ(open.ByteSize, 8);
        EXPECT_EQ(open.Parity, NOPARITY);
        EXPECT_EQ(open.StopBits, ONESTOPBIT);
        EXPECT_EQ(open.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
        EXPECT_FALSE(open.fOutxCtsFlow);
        EXPECT_FALSE(open.fOutX);
        EXPECT_FALSE(open.fInX);
    }
    f.port.Close();

    DCB after{};
    ASSERT_TRUE(ReadLine(names.port, after));
    EXPECT_EQ(after.BaudRate, static_cast<DWORD>(CBR_38400));
    EXPECT_EQ(after.StopBits, TWOSTOPBITS);
    EXPECT_TRUE(after.fOutX);
    EXPECT_TRUE(after.fInX);
    ComEnd plain(names.port);  // leaves the port raw again for the tests that follow
    EXPECT_TRUE(f.Errors().empty()) << f.FirstError();
}

TEST(WinSerialPortTest, OpenPurgesWhatArrivedBefore) {
    REQUIRE_COM_PAIR(names);
    ComEnd peer(names.peer);
    ASSERT_TRUE(peer.Ok());
    ASSERT_TRUE(peer.Send({0x11, 0x22, 0x33}));
    ASSERT_TRUE(test::WaitForWaitingBytes(names.port, 3)) << "the bytes never arrived";
    PortFixture f;
    ASSERT_TRUE(f.port.Open(names.port));
    f.port.StartMonitor();
    ASSERT_TRUE(peer.Send({0x44}));
    ASSERT_TRUE(f.bytes.PumpUntil([](const Bytes& b) { return !b.empty(); }));
    EXPECT_EQ(f.bytes.Received(), Bytes{0x44});
}

// Only a communications device is opened: nothing is written to anything else, and the
// refusal says why.
TEST(WinSerialPortTest, OpenRefusesWhatIsNotASerialPortSilently) {
    char dir[MAX_PATH];
    char file[MAX_PATH];
    ASSERT_GT(GetTempPathA(sizeof dir, dir), 0u);
    ASSERT_NE(GetTempFileNameA(dir, "tvk", 0, file), 0u);  // creates it, empty
    const std::string folder = std::string(file) + ".d";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    // The same file by a name relative to the current folder.
    char cwd[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(sizeof cwd, cwd), 0u);
    ASSERT_TRUE(SetCurrentDirectoryA(dir));
    const std::string full(file);
    const std::string relative = full.substr(full.find_last_of('\\') + 1);

    const struct {
        std::string path;
        int error;
        bool byName;  // refused by looking at the name, without opening it
    } cases[] = {
        {"", ENOENT, false},
        {"COM199", ENOENT, false},
        {"NUL", ENOTTY, false},
        {full, ENOTTY, true},
        {relative, ENOTTY, true},
        {folder, ENOTTY, true},
        {"\\\\.\\" + full, ENOTTY, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.path + "'");
        EXPECT_EQ(TerminalPathProblem(c.path), c.byName ? ENOTTY : 0);
        PortFixture f;
        EXPECT_FALSE(f.port.Open(c.path));
        EXPECT_EQ(f.port.OpenError(), c.error);
        EXPECT_FALSE(f.port.IsOpen());
        f.port.StartMonitor();
        const std::uint8_t frame[] = {0xAA, 0xBB};
        f.port.Write(frame, sizeof frame);  // dropped
        f.port.Close();
        EXPECT_TRUE(f.Errors().empty()) << "a refused path shows no box";
    }
    SetCurrentDirectoryA(cwd);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExA(file, GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 0u) << "something was written to the file";
    DeleteFileA(file);
    RemoveDirectoryA(folder.c_str());
}

TEST(WinSerialPortTest, PortIsExclusiveWhileOpenAndFreeAfterwards) {
    REQUIRE_COM_PAIR(names);
    if (test::RunningUnderWine()) {
        GTEST_SKIP() << "Wine does not keep a second program off an open COM port";
    }
    PortFixture f;
    PortFixture other;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(f.port.Open(names.port));
        f.port.StartMonitor();
        EXPECT_FALSE(other.port.Open(names.port)) << "round " << round;
        f.port.Close();
    }
    EXPECT_TRUE(other.port.Open(names.port)) << "free again after Close";
}

TEST(WinSerialPortTest, ReceivedBytesAreHandedOverInOrderAReadAtATime) {
    REQUIRE_COM_PAIR(names);
    ComEnd peer(names.peer);
    ASSERT_TRUE(peer.Ok());
    PortFixture f;
    ASSERT_TRUE(f.port.Open(names.port));
    f.port.StartMonitor();
    const Bytes first = Sequence(40, 3);
    ASSERT_TRUE(peer.Send(first));
    ASSERT_TRUE(f.bytes.PumpUntil([&](const Bytes& b) { return b.size() >= first.size(); }));
    EXPECT_EQ(f.bytes.Received(), first);
    EXPECT_LT(f.handOvers.load(), 40) << "one hand-over for each byte";

    Bytes sent = first;
    const Bytes more = Sequence(6000, 7);  // every byte value, more than one read's worth
    ASSERT_TRUE(peer.Send(more));
    sent.insert(sent.end(), more.begin(), more.end());
    ASSERT_TRUE(f.bytes.PumpUntil([&](const Bytes& b) { return b.size() >= sent.size(); }));
    EXPECT_EQ(f.bytes.Received(), sent);
}

TEST(WinSerialPortTest, BurstOfWritesArrivesWholeAndInOrder) {
    REQUIRE_COM_PAIR(names);
    ComEnd peer(names.peer);
    ASSERT_TRUE(peer.Ok());
    PortFixture f;
    ASSERT_TRUE(f.port.Open(names.port));
    f.port.StartMonitor();
    Bytes expected;
    for (int i = 0; i < 80; ++i) {
        const Bytes frame = Sequence(4 + i % 150, static_cast<std::uint8_t>(i));
        f.port.Write(frame.data(), frame.size());
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    ASSERT_LT(expected.size(), kMaxPendingWrite);
    EXPECT_EQ(peer.Receive(expected.size()), expected);
    EXPECT_TRUE(f.Errors().empty()) << f.FirstError();
}

// Sends that would take the waiting bytes past the bound are refused whole; what was
// accepted goes out whole and in order once the monitor runs.
TEST(WinSerialPortTest, QueueIsBoundedAndNeverTearsAFrame) {
    REQUIRE_COM_PAIR(names);
    ComEnd peer(names.peer);
    ASSERT_TRUE(peer.Ok());
    PortFixture f;
    ASSERT_TRUE(f.port.Open(names.port));
    constexpr std::size_t kFrame = 100;
    const std::size_t fits = kMaxPendingWrite / kFrame;
    Bytes expected;
    for (std::size_t i = 0; i < fits + 5; ++i) {
        const Bytes frame(kFrame, static_cast<std::uint8_t>(i));
        f.port.Write(frame.data(), frame.size());
        if (i < fits) {
            expected.insert(expected.end(), frame.begin(), frame.end());
        }
    }
    f.port.StartMonitor();
    EXPECT_EQ(peer.Receive(expected.size(), std::chrono::seconds(20)), expected);
    EXPECT_TRUE(peer.Receive(1, std::chrono::milliseconds(300)).empty());
}

TEST(WinSerialPortTest, BytesWaitingWhenAWriteStartsAreKept) {
    REQUIRE_COM_PAIR(names);
    ComEnd peer(names.peer);
    ASSERT_TRUE(peer.Ok());
    PortFixture f;
    ASSERT_TRUE(f.port.Open(names.port));
    f.port.StartMonitor();
    ASSERT_TRUE(peer.Send({1}));
    ASSERT_TRUE(f.bytes.WaitForBlockedWorker());
    // While the monitor is busy handing over, card data queues up and a send is asked
    // for; the monitor serves the send first and must not throw the waiting bytes away.
    ASSERT_TRUE(peer.Send({2, 3, 4}));
    const Bytes frame{0xAA, 0xBB, 0x00, 0x05};
    f.port.Write(frame.data(), frame.size());
    ASSERT_TRUE(f.bytes.PumpUntil([](const Bytes& b) { return b.size() >= 4; }));
    EXPECT_EQ(f.bytes.Received(), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(peer.Receive(frame.size()), frame);
}

// Card data and sends crossing each other: neither loses or reorders a byte.
TEST(WinSerialPortTest, ReadsAndSendsInterleaveWhole) {
    REQUIRE_COM_PAIR(names);
    ComEnd peer(names.peer);
    ASSERT_TRUE(peer.Ok());
    PortFixture f;
    ASSERT_TRUE(f.port.Open(names.port));
    f.port.StartMonitor();
    Bytes in;
    Bytes out;
    for (int round = 0; round < 20; ++round) {
        const Bytes data = Sequence(8, static_cast<std::uint8_t>(round * 8));
        ASSERT_TRUE(peer.Send(data));
        const Bytes frame{0xAA, 0xBB, 0x00, static_cast<std::uint8_t>(round)};
        f.port.Write(frame.data(), frame.size());
        in.insert(in.end(), data.begin(), data.end());
        out.insert(out.end(), frame.begin(), frame.end());
    }
    EXPECT_TRUE(f.bytes.PumpUntil([&](const Bytes& b) { return b.size() >= in.size(); }))
        << "received " << f.bytes.Received().size() << " of " << in.size();
    EXPECT_EQ(f.bytes.Received(), in);
    EXPECT_EQ(peer.Receive(out.size()), out);
}

TEST(WinSerialPortTest, CloseCompletesWhileMonitorIsBlockedHandingOverAByte) {
    REQUIRE_COM_PAIR(names);
    ComEnd peer(names.peer);
    ASSERT_TRUE(peer.Ok());
    PortFixture f;
    ASSERT_TRUE(f.port.Open(names.port));
    f.port.StartMonitor();
    ASSERT_TRUE(peer.Send(Sequence(20)));
    ASSERT_TRUE(f.bytes.WaitForBlockedWorker());

    const int handOvers = f.handOvers.load();
    f.port.Close();  // must dispatch the pending bytes, then see the stop

    EXPECT_FALSE(f.port.MonitorRunning());
    EXPECT_FALSE(f.port.IsOpen());
    // The stop ends the drain: nothing after the read that was being handed over.
    EXPECT_EQ(f.handOvers.load(), handOvers);
    const Bytes got = f.bytes.Received();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got, Sequence(got.size()));
}

// A handler run by the dispatch during Close may itself close or reopen the port.
TEST(WinSerialPortTest, CloseAndOpenFromInsideTheDispatchOfACloseAreRefused) {
    REQUIRE_COM_PAIR(names);
    ComEnd peer(names.peer);
    ASSERT_TRUE(peer.Ok());
    HandOver<std::uint8_t> bytes;
    SerialPort* self = nullptr;
    bool nestedOpen = true;
    SerialPort port{
        SerialOwner{[&](const std::uint8_t* b, std::size_t n) { bytes.DeliverAll(b, n); }, nullptr,
                    [&] {
                        bytes.Pump();
                        nestedOpen = self->Open(names.port);
                        self->Close();
                    }}};
    self = &port;
    ASSERT_TRUE(port.Open(names.port));
    port.StartMonitor();
    ASSERT_TRUE(peer.Send(Sequence(4)));
    ASSERT_TRUE(bytes.WaitForBlockedWorker());

    port.Close();

    EXPECT_FALSE(nestedOpen);
    EXPECT_FALSE(port.MonitorRunning());
    EXPECT_FALSE(port.IsOpen());
}

TEST(WinSerialPortTest, ReopenWhileMonitorRunsStopsItFirst) {
    REQUIRE_COM_PAIR(names);
    ComEnd peer(names.peer);
    ASSERT_TRUE(peer.Ok());
    PortFixture f;
    ASSERT_TRUE(f.port.Open(names.port));
    f.port.StartMonitor();
    ASSERT_TRUE(peer.Send({1, 2, 3}));
    ASSERT_TRUE(f.bytes.WaitForBlockedWorker());

    ASSERT_TRUE(f.port.Open(names.port));
    EXPECT_FALSE(f.port.MonitorRunning());
    f.port.StartMonitor();
    ASSERT_TRUE(peer.Send({9}));
    ASSERT_TRUE(f.bytes.PumpUntil([](const Bytes& b) { return !b.empty() && b.back() == 9; }));
    // What the first open's read had handed over is delivered; nothing read after it.
    const Bytes fromFirst{1, 2, 3};
    Bytes got = f.bytes.Received();
    ASSERT_GE(got.size(), 2u);
    got.pop_back();
    ASSERT_LE(got.size(), fromFirst.size());
    EXPECT_EQ(
        got, Bytes(fromFirst.begin(), fromFirst.begin() + static_cast<std::ptrdiff_t>(got.size())));
}

TEST(WinSerialPortTest, IdleMonitorSleeps) {
    REQUIRE_COM_PAIR(names);
    ComEnd peer(names.peer);
    ASSERT_TRUE(peer.Ok());
    PortFixture f;
    ASSERT_TRUE(f.port.Open(names.port));
    f.port.StartMonitor();
    ASSERT_TRUE(peer.Send({5}));
    ASSERT_TRUE(f.bytes.PumpUntil([](const Bytes& b) { return b.size() == 1; }));
    const std::uint64_t before = f.port.MonitorWakeups();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // A port that ends its line waits on its own (Wine's pseudo-terminals do) is looked
    // at every 20 ms; a real port wakes the monitor not at all. More is a spin.
    EXPECT_LE(f.port.MonitorWakeups() - before, 40u) << "the monitor spins";
    ASSERT_TRUE(peer.Send({6}));
    EXPECT_TRUE(f.bytes.PumpUntil([](const Bytes& b) { return b.size() == 2; }))
        << "the monitor no longer hears the port";
    EXPECT_TRUE(f.Errors().empty()) << f.FirstError();
    f.port.Close();
}

// A read that fails for another reason than the port going away is reported once and
// ends the monitor; nothing asked for afterwards is kept, and the next open starts afresh.
TEST(WinSerialPortTest, FailedReadIsReportedOnceAndEndsTheMonitor) {
    REQUIRE_COM_PAIR(names);
    for (const DWORD code : {DWORD{ERROR_INVALID_PARAMETER}, DWORD{ERROR_NOT_ENOUGH_MEMORY}}) {
        SCOPED_TRACE(code);
        ComEnd peer(names.peer);
        ASSERT_TRUE(peer.Ok());
        std::atomic<bool> fail{false};
        PortCalls calls;
        calls.read = [&](void* h, void* buf, unsigned long size, unsigned long* done, void* ov) {
            if (fail.load()) {
                SetLastError(code);
                return false;
            }
            return ReadFile(static_cast<HANDLE>(h), buf, size, done,
                            static_cast<OVERLAPPED*>(ov)) != FALSE;
        };
        PortFixture f(calls);
        ASSERT_TRUE(f.port.Open(names.port));
        f.port.StartMonitor();
        ASSERT_TRUE(peer.Send({1}));
        ASSERT_TRUE(f.bytes.PumpUntil([](const Bytes& b) { return b.size() == 1; }));

        fail = true;
        ASSERT_TRUE(peer.Send({2}));
        ASSERT_TRUE(WaitFor([&] { return !f.port.MonitorRunning(); })) << "the monitor kept going";
        const auto errors = f.Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].step, PortStep::Read);
        EXPECT_EQ(errors[0].call, "ReadFile()");
        EXPECT_EQ(errors[0].error, ErrnoFromSystemError(code));
        EXPECT_EQ(errors[0].path, names.port);
        EXPECT_EQ(errors[0].portNumber, PortNumberFromPath(names.port));

        // Nothing will send them: dropped, not queued.
        const std::uint8_t frame[] = {0xAA, 0xBB, 0x00, 0x03};
        for (int i = 0; i < 1000; ++i) {
            f.port.Write(frame, sizeof frame);
        }
        EXPECT_TRUE(peer.Receive(1, std::chrono::milliseconds(100)).empty());
        EXPECT_EQ(f.bytes.Received(), Bytes{1});
        EXPECT_EQ(f.Errors().size(), 1u) << "reported once";

        f.port.Close();
        fail = false;
        ASSERT_TRUE(f.port.Open(names.port));
        f.port.StartMonitor();
        f.port.Write(frame, sizeof frame);
        EXPECT_EQ(peer.Receive(sizeof frame), Bytes(frame, frame + sizeof frame));
        f.port.Close();
    }
}

// A write that fails is reported once; later writes are dropped, and card data still
// comes in.
TEST(WinSerialPortTest, FailedWriteIsReportedOnceAndReadsGoOn) {
    REQUIRE_COM_PAIR(names);
    ComEnd peer(names.peer);
    ASSERT_TRUE(peer.Ok());
    std::atomic<bool> fail{true};
    PortCalls calls;
    calls.write = [&](void* h, const void* buf, unsigned long size, unsigned long* done, void* ov) {
        if (fail.load()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        return WriteFile(static_cast<HANDLE>(h), buf, size, done, static_cast<OVERLAPPED*>(ov)) !=
               FALSE;
    };
    PortFixture f(calls);
    ASSERT_TRUE(f.port.Open(names.port));
    f.port.StartMonitor();
    const std::uint8_t frame[] = {0xAA, 0xBB, 0x00, 0x03};
    f.port.Write(frame, sizeof frame);
    ASSERT_TRUE(WaitFor([&] { return !f.Errors().empty(); })) << "the failure was not told";
    fail = false;
    for (int i = 0; i < 10; ++i) {
        f.port.Write(frame, sizeof frame);
    }
    ASSERT_TRUE(peer.Send({7, 8}));
    ASSERT_TRUE(f.bytes.PumpUntil([](const Bytes& b) { return b.size() == 2; }))
        << "reading stopped with the write";
    EXPECT_TRUE(f.port.MonitorRunning());
    EXPECT_TRUE(peer.Receive(1, std::chrono::milliseconds(100)).empty());
    const auto errors = f.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].step, PortStep::Write);
    EXPECT_EQ(errors[0].call, "WriteFile()");
    EXPECT_EQ(errors[0].error, EINVAL);
    f.port.Close();
}

TEST(WinSerialPortTest, CloseIsSafeOnNeverOpenedAndFailedPorts) {
    PortFixture f;
    f.port.Close();
    EXPECT_FALSE(f.port.Open("COM199"));
    f.port.Close();
    f.port.StartMonitor();  // nothing to monitor
    EXPECT_FALSE(f.port.MonitorRunning());
    const std::uint8_t b = 1;
    f.port.Write(&b, 1);  // dropped
    f.port.Close();
}

}  // namespace
}  // namespace tarvik
