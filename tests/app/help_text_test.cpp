// The help text as a box in a proportional font shows it: no columns to go ragged.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/program_options.h"

namespace tarvik {
namespace {

TEST(HelpTextTest, EachOptionStandsOnItsOwnLineWithItsTextBelow) {
    const std::string help =
        "Usage: tarvik [OPTIONS]\n"
        "\n"
        "Options:\n"
        "  -h,--help             Print this help message and exit\n"
        "  --port PATH ...       Probe this serial device\n"
        "                        (repeatable)\n";
    EXPECT_EQ(OneOptionPerLine(help),
              "Usage: tarvik [OPTIONS]\n"
              "\n"
              "Options:\n"
              "-h,--help\n"
              "    Print this help message and exit\n"
              "--port PATH ...\n"
              "    Probe this serial device\n"
              "    (repeatable)\n");
    // The program's own help keeps every option and every word.
    const std::string own = ParseProgramArguments({"tarvik", "--help"}).text;
    const std::string shown = OneOptionPerLine(own);
    for (const char* option : {"-h,--help", "-v,--version", "--port", "--simulate", "--encoding"}) {
        EXPECT_NE(shown.find(std::string("\n") + option), std::string::npos) << option;
    }
    // No columns left: no run of blanks after a line's first word.
    std::size_t line = 0;
    while (line < shown.size()) {
        const std::size_t end = std::min(shown.find('\n', line), shown.size());
        const std::size_t first = shown.find_first_not_of(' ', line);
        if (first < end) {
            EXPECT_EQ(shown.substr(first, end - first).find("  "), std::string::npos)
                << shown.substr(line, end - line);
        }
        line = end + 1;
    }
}

}  // namespace
}  // namespace tarvik
