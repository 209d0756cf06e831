// Nodes this user may not open: what the links tell of them. Permissions do not hold
// for root, so the refusals are only seen in the unprivileged run of these tests.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "link/posix/hidapi_backend.h"
#include "link/port_error.h"
#include "link/posix/termios_device.h"
#include "link/serial_port.h"
#include "tests/link/pty_pair.h"

namespace tarvik {
namespace {

// A file in a fresh temporary folder, removed again at the end.
class TempNode {
  public:
    TempNode() {
        char dir[] = "/tmp/tarvik-access-XXXXXX";
        if (mkdtemp(dir) != nullptr) {
            m_dir = dir;
            m_path = m_dir + "/hidraw9";
            const int fd = open(m_path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    ~TempNode() {
        unlink(m_path.c_str());
        rmdir(m_dir.c_str());
    }
    const std::string& Path() const { return m_path; }

  private:
    std::string m_dir;
    std::string m_path;
};

TEST(AccessTest, ASerialPortThisUserMayNotOpenIsRefusedForPermission) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "permission checks do not apply to root";
    }
    test::PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    ASSERT_EQ(chmod(pty.SlavePath().c_str(), 0), 0);
    SerialPort port(SerialOwner{}, std::make_unique<TermiosDevice>());
    EXPECT_FALSE(port.Open(pty.SlavePath()));
    EXPECT_EQ(port.OpenError(), EACCES);
    port.Close();
}

TEST(AccessTest, TheHidBackendTellsANodeThisUserMayNotOpen) {
    TempNode node;
    ASSERT_FALSE(node.Path().empty());
    HidApiBackend backend;
    EXPECT_EQ(backend.OpenProblem(node.Path()), 0) << "readable and writable";
    if (geteuid() == 0) {
        GTEST_SKIP() << "permission checks do not apply to root";
    }
    ASSERT_EQ(chmod(node.Path().c_str(), 0), 0);
    EXPECT_EQ(backend.Open(node.Path()), nullptr);
    EXPECT_EQ(backend.OpenProblem(node.Path()), EACCES);
}

TEST(AccessTest, TheGroupOfADeviceNode) {
    EXPECT_EQ(DeviceGroupName("/dev/tarvik-no-such-node"), "dialout");
    if (geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another group needs root";
    }
    TempNode node;
    ASSERT_EQ(chown(node.Path().c_str(), static_cast<uid_t>(-1), 0), 0);
    EXPECT_EQ(DeviceGroupName(node.Path()), "dialout") << "root's group: the usual one instead";
    const group* tty = getgrnam("tty");
    if (tty == nullptr) {
        GTEST_SKIP() << "no tty group here";
    }
    ASSERT_EQ(chown(node.Path().c_str(), static_cast<uid_t>(-1), tty->gr_gid), 0);
    EXPECT_EQ(DeviceGroupName(node.Path()), "tty");
}

}  // namespace
}  // namespace tarvik
