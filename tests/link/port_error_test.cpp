/*
 * Checks ComposePortError's fixed message layout and its cut at kPortErrorMaxChars without
 * splitting a UTF-8 character. Also checks that PortNumberFromPath reads the port number only from
 * a path's trailing digits.
 */
#include "link/port_error.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

TEST(PortErrorTest, ComposesTheReportText) {
    EXPECT_EQ(ComposePortError("SetCommState()", "Input/output error", 3),
              "WARNING:  SetCommState() Failed with the following error: \n"
              "Input/output error\nPort: 3\n");
}

TEST(PortErrorTest, LongTextIsCutAtTheBoundWithoutSplittingACharacter) {
    const std::string ascii = ComposePortError("WriteFile()", std::string(300, 'x'), 7);
    EXPECT_EQ(ascii.size(), kPortErrorMaxChars);
    EXPECT_EQ(ascii.rfind("WARNING:  WriteFile() Failed", 0), 0u);

    // Two-byte characters straddling the bound: the cut backs off to a whole one.
    std::string wide;
    for (int i = 0; i < 150; ++i) {
        wide += "\xC3\xA9";
    }
    // An extra leading byte shifts the two-byte pairs so the bound falls once between characters
    // and once inside one. A cut inside one drops that byte, hence the allowance of one below the
    // maximum.
    for (const std::string prefix : {"", "a"}) {
        const std::string text = ComposePortError("ReadFile()", prefix + wide, 1);
        EXPECT_LE(text.size(), kPortErrorMaxChars);
        EXPECT_GE(text.size(), kPortErrorMaxChars - 1);
        EXPECT_NE(static_cast<unsigned char>(text.back()), 0xC3) << "half a character kept";
    }
}

// No digits, or digits not at the end, give 0. Leading zeros read as 7, too many digits for an int
// give 0, and INT_MAX reads exactly.
TEST(PortErrorTest, PortNumberComesFromTrailingDigits) {
    const struct {
        const char* path;
        int number;
    } cases[] = {
        {"/dev/ttyUSB3", 3},
        {"/dev/ttyS10", 10},
        {"/dev/pts/17", 17},
        {"/dev/ttyACM", 0},
        {"", 0},
        {"/dev/tty1a", 0},
        {"/dev/x007", 7},
        {"/dev/x99999999999999", 0},
        {"2147483647", 2147483647},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PortNumberFromPath(c.path), c.number) << c.path;
    }
}

}  // namespace
}  // namespace tarvik
