/*
 * Checks the Windows serial pieces one by one: how a port name becomes a device path, which paths
 * count as device names, how system error codes map to errno, and which text a system error gets.
 * It then drives a ComDevice over a wired COM pair. Port builds the shared PortFixture around a
 * ComDevice, with PortCalls that a test can fill to stand in for a system call. Tests that need
 * the pair skip unless TARVIK_TEST_COM_PAIR names one; the others run on any Windows.
 */
#include "link/win/com_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "link/port_error.h"
#include "link/serial_port.h"
#include "link/win/device_name.h"
#include "link/win/win_error.h"
#include "tests/link/hand_over.h"
#include "tests/link/port_fixture.h"
#include "tests/link/win/com_pair.h"

namespace tarvik {
namespace {

using test::Bytes;
using test::ComEnd;
using test::ComPairNames;

// Declares `names` in the calling scope, so it must be the test body's first statement; GTEST_SKIP
// returns from the body when the variable is absent or malformed.
#define REQUIRE_COM_PAIR(names)                                                          \
    ComPairNames names;                                                                  \
    if (!test::ComPairFromEnvironment(names)) {                                          \
        GTEST_SKIP() << "set TARVIK_TEST_COM_PAIR to two COM ports wired to each other"; \
    }

// The default PortCalls is empty; the write-failure test fills only `write`, so that one call goes
// through its lambda.
struct Port : test::PortFixture {
    explicit Port(PortCalls calls = {})
        : PortFixture(std::make_unique<ComDevice>(std::move(calls))) {}
};

// Opens a second handle with share mode 0 just to read the line settings. It returns false when
// the open fails, as it does while another handle holds the port exclusively.
bool ReadLine(const std::string& name, DCB& dcb) {
    HANDLE h = CreateFileA(ComDeviceName(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    // GetCommState needs DCBlength set, so the struct is cleared and the length filled in before
    // every read.
    dcb = DCB{};
    dcb.DCBlength = sizeof dcb;
    const bool ok = GetCommState(h, &dcb) != FALSE;
    // Closed at once, so the port is free again for the device under test.
    CloseHandle(h);
    return ok;
}

// The prefix is added with the case kept, and a name that already has it is left unchanged; COM
// ports past COM9 can only be opened by the prefixed form.
TEST(ComDeviceNameTest, NamesTheDeviceNamespace) {
    EXPECT_EQ(ComDeviceName("COM3"), "\\\\.\\COM3");
    EXPECT_EQ(ComDeviceName("com12"), "\\\\.\\com12");
    EXPECT_EQ(ComDeviceName("\\\\.\\COM12"), "\\\\.\\COM12");
}

// The table expects a reserved name (any case, with an extension, or as the last path component)
// or a `\\.\` path to count as a device. COM12, COM0, a reserved word inside a longer stem, a
// reserved name as a folder and the empty string do not.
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

// Calls WideCharToMultiByte twice: first with no output buffer to learn the byte count n, then to
// fill a string of exactly n bytes.
std::string Utf8Of(const std::wstring& wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

// The links' owners speak errno on every system.
TEST(ErrnoFromSystemErrorTest, MapsTheErrorsThePortMeets) {
    // Both "not found" codes give ENOENT, success gives 0, and generic and CRC failures both fall
    // to EIO.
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

// "Application Error" boxes carry the system's own words for its error, the text a
// Windows user can look up, not the C library's for the nearest errno.
TEST(SystemErrorTextTest, IsTheSystemsOwnTextForTheCode) {
    // Builds the expected text for each code straight from FormatMessageW and compares
    // SystemErrorText against it.
    for (DWORD code : {ERROR_SEM_TIMEOUT, ERROR_GEN_FAILURE, ERROR_ACCESS_DENIED}) {
        wchar_t table[512] = {};
        const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                       nullptr, code, 0, table, 512, nullptr);
        // n counts the wide characters written, without the terminator; 0 means the system has no
        // text for the code.
        ASSERT_GT(n, 0u) << code;
        std::wstring want(table, n);
        // System messages end in a line break, which is stripped here because SystemErrorText is
        // expected to return the text without it.
        while (!want.empty() && (want.back() == L'\n' || want.back() == L'\r')) {
            want.pop_back();
        }
        const std::string text = SystemErrorText(code);
        EXPECT_EQ(text, Utf8Of(want)) << code;
        // Also checks that the text differs from the C library's message for the mapped errno.
        EXPECT_NE(text, std::strerror(ErrnoFromSystemError(code))) << code;
    }
    EXPECT_EQ(SystemErrorText(0xDEADBEEF), "");  // no text for a code the system lacks
}

// The port gets 9600 8N1 with RTS on while it is open, and whatever it had before when
// it is closed.
TEST(ComDeviceTest, OpenSetsTheLineAndCloseRestoresIt) {
    REQUIRE_COM_PAIR(names);
    {
        // Sets up a distinctive line state on a handle of the test's own, and closes it before the
        // device opens because share mode 0 would otherwise refuse that open.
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
    Port f;
    ASSERT_TRUE(f.port.Open(names.port));
    f.port.StartMonitor();
    // A second handle only exists where the port's exclusivity is not enforced (Wine).
    DCB open{};
    // On real Windows ReadLine fails while the device holds the port, so these checks run only
    // where a second handle opens.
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
    // Asserting the read also proves Close released the handle.
    ASSERT_TRUE(ReadLine(names.port, after));
    EXPECT_EQ(after.BaudRate, static_cast<DWORD>(CBR_38400));
    EXPECT_EQ(after.StopBits, TWOSTOPBITS);
    EXPECT_TRUE(after.fOutX);
    EXPECT_TRUE(after.fInX);
    ComEnd plain(names.port);  // leaves the port raw again for the tests that follow
    // The message is streamed only when the expectation fails, so FirstError is only built when
    // there is an error to show.
    EXPECT_TRUE(f.Errors().empty()) << f.FirstError();
}

// Only a communications device is opened: nothing is written to anything else, and the
// refusal says why.
TEST(ComDeviceTest, OpenRefusesWhatIsNotASerialPortSilently) {
    // Makes an empty temporary file and a folder beside it, then probes both by full and by
    // relative name.
    char dir[MAX_PATH];
    char file[MAX_PATH];
    ASSERT_GT(GetTempPathA(sizeof dir, dir), 0u);
    ASSERT_NE(GetTempFileNameA(dir, "tvk", 0, file), 0u);  // creates it, empty
    const std::string folder = std::string(file) + ".d";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    // The same file by a name relative to the current folder.
    char cwd[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(sizeof cwd, cwd), 0u);
    // Moves into the temp folder so the bare file name resolves to the same file; the old folder
    // is restored before the size check.
    ASSERT_TRUE(SetCurrentDirectoryA(dir));
    const std::string full(file);
    const std::string relative = full.substr(full.find_last_of('\\') + 1);

    // Rows with byName set must be refused by TerminalPathProblem alone. The others reach the
    // open: empty and COM199 fail with ENOENT, while NUL and the `\\.\`-prefixed file pass the
    // name check and are refused with ENOTTY.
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
        Port f;
        EXPECT_FALSE(f.port.Open(c.path));
        EXPECT_EQ(f.port.OpenError(), c.error);
        EXPECT_FALSE(f.port.IsOpen());
        // StartMonitor, Write and Close after a refused Open must neither write anything nor
        // report an error.
        f.port.StartMonitor();
        const std::uint8_t frame[] = {0xAA, 0xBB};
        f.port.Write(frame, sizeof frame);  // dropped
        f.port.Close();
        EXPECT_TRUE(f.Errors().empty()) << "a refused path shows no box";
    }
    SetCurrentDirectoryA(cwd);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // The file's size is still zero after every row, which shows no refused path was written to.
    ASSERT_TRUE(GetFileAttributesExA(file, GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 0u) << "something was written to the file";
    DeleteFileA(file);
    RemoveDirectoryA(folder.c_str());
}

// A write that fails is reported once; later writes are dropped, and card data still
// comes in.
TEST(ComDeviceTest, FailedWriteIsReportedOnceAndReadsGoOn) {
    REQUIRE_COM_PAIR(names);
    ComEnd peer(names.peer);
    ASSERT_TRUE(peer.Ok());
    std::atomic<bool> fail{true};
    PortCalls calls;
    // Stands in for WriteFile: while `fail` is set it reports ERROR_INVALID_PARAMETER, which the
    // mapping test pins to EINVAL. Otherwise it passes the call through with the device's own
    // handle and OVERLAPPED.
    calls.write = [&](void* h, const void* buf, unsigned long size, unsigned long* done, void* ov) {
        if (fail.load()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        return WriteFile(static_cast<HANDLE>(h), buf, size, done, static_cast<OVERLAPPED*>(ov)) !=
               FALSE;
    };
    Port f(calls);
    ASSERT_TRUE(f.port.Open(names.port));
    f.port.StartMonitor();
    const std::uint8_t frame[] = {0xAA, 0xBB, 0x00, 0x03};
    f.port.Write(frame, sizeof frame);
    // WaitFor polls until the error callback has fired, so the failure is known to be handled
    // before the flag is cleared.
    ASSERT_TRUE(test::WaitFor([&] { return !f.Errors().empty(); })) << "the failure was not told";
    // Clearing the flag lets the next WriteFile succeed, yet the ten writes below must still be
    // dropped.
    fail = false;
    for (int i = 0; i < 10; ++i) {
        f.port.Write(frame, sizeof frame);
    }
    // Two bytes from the peer must still reach the test after the write failure.
    ASSERT_TRUE(peer.Send({7, 8}));
    ASSERT_TRUE(f.bytes.PumpUntil([](const Bytes& b) { return b.size() == 2; }))
        << "reading stopped with the write";
    EXPECT_TRUE(f.port.MonitorRunning());
    EXPECT_TRUE(peer.Receive(1, std::chrono::milliseconds(100)).empty());
    const auto errors = f.Errors();
    // Exactly one error for eleven writes, and it names the step, the call and the errno.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].step, PortStep::Write);
    EXPECT_EQ(errors[0].call, "WriteFile()");
    EXPECT_EQ(errors[0].error, EINVAL);
    f.port.Close();
}

}  // namespace
}  // namespace tarvik
