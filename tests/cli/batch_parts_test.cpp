// The pieces of running one command on several readers: whole lines from many threads,
// file names from device paths, and how the readers' results add up.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/batch_result.h"
#include "cli/line_output.h"
#include "cli/reader_set.h"
#include "protocol/reader_settings.h"

namespace tarvik::cli {
namespace {

TEST(TaggedLinesTest, LinesFromManyThreadsStayWhole) {
    std::ostringstream sink;
    SharedOutput shared(sink);
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&shared, t] {
            TaggedLines buf(shared, [t](const std::string& line) {
                return "T" + std::to_string(t) + "  " + line;
            });
            std::ostream out(&buf);
            for (int n = 0; n < kLines; ++n) {
                // In pieces, flushed in the middle of a line now and then.
                out << "line " << n;
                if (n % 7 == 0) {
                    out.flush();
                }
                out << " of " << t << "\n";
                if (n % 5 == 0) {
                    out.flush();
                }
            }
            out << "last of " << t;  // no line break: ended when the stream goes
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    std::vector<int> next(kThreads, 0);
    std::istringstream in(sink.str());
    int total = 0;
    for (std::string line; std::getline(in, line); ++total) {
        ASSERT_GE(line.size(), 4u) << line;
        const int t = line[1] - '0';
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        const std::string expected =
            next[t] < kLines ? "T" + std::to_string(t) + "  line " + std::to_string(next[t]) +
                                   " of " + std::to_string(t)
                             : "T" + std::to_string(t) + "  last of " + std::to_string(t);
        ASSERT_EQ(line, expected);  // whole, and in the thread's own order
        ++next[t];
    }
    EXPECT_EQ(total, kThreads * (kLines + 1));
}

TEST(TaggedLinesTest, AnEndlessLineIsCutNotKept) {
    std::ostringstream sink;
    SharedOutput shared(sink);
    {
        TaggedLines buf(shared, [](const std::string& line) { return "> " + line; });
        std::ostream out(&buf);
        out << std::string(200 * 1024, 'x');
        EXPECT_GE(sink.str().size(), 128u * 1024);  // passed on before the end
    }
    std::istringstream in(sink.str());
    std::size_t xs = 0;
    for (std::string line; std::getline(in, line);) {
        ASSERT_EQ(line.rfind("> ", 0), 0u);
        xs += line.size() - 2;
    }
    EXPECT_EQ(xs, 200u * 1024);
}

TEST(ExportNamesTest, PlainDistinctNamesFromDevicePaths) {
    auto serial = [](const char* path) { return ReaderRef{false, path, {}, true}; };
    const std::vector<ReaderRef> readers = {
        serial("/dev/ttyUSB0"),
        serial("/dev/pts/3"),
        serial("/dev/serial/by-id/usb-Maker X:1"),
        serial("/dev/../etc/passwd"),
        serial(""),
        serial("/dev/pts/3"),
        serial("/dev/pts-3"),
        serial("relative/tty"),
        serial("-x"),
        ReaderRef{true, "/dev/hidraw2", "SN1", true},
    };
    const std::vector<std::string> expected = {
        "ttyUSB0.json",
        "pts-3.json",
        "serial-by-id-usb-Maker_X_1.json",
        "reader..-etc-passwd.json",
        "reader.json",
        "pts-3-2.json",
        "pts-3-3.json",
        "relative-tty.json",
        "reader-x.json",
        "hidraw2.json",
    };
    EXPECT_EQ(ExportNames(readers), expected);
}

ReaderResult Ended(const std::string& result, int exit, bool dropped = false) {
    ReaderResult r;
    r.result = result;
    r.exit = exit;
    r.dropped = dropped;
    return r;
}

TEST(BatchResultTest, SummaryAndExitStatusAddUp) {
    const struct {
        std::vector<ReaderResult> results;
        const char* summary;
        int exit;
    } cases[] = {
        {{Ended("ok", 0), Ended("ok", 0)}, "2 readers: 2 ok", kExitOk},
        {{Ended("ok", 0), Ended("mismatch", 1), Ended("refused", 1)},
         "3 readers: 1 ok, 1 mismatch, 1 refused",
         kExitFailed},
        {{Ended("refused", 1), Ended("error", 2)}, "2 readers: 1 refused, 1 error", kExitUsage},
        {{Ended("no-answer", 3), Ended("error", 2), Ended("refused", 1), Ended("ok", 0)},
         "4 readers: 1 ok, 1 refused, 1 error, 1 no-answer",
         kExitNoReader},
        {{Ended("cannot-open", 3), Ended("ok", 0)},
         "2 readers: 1 ok, 1 cannot-open",
         kExitNoReader},
        // A listed port with no reader is no reader: neither counted nor failing.
        {{Ended("ok", 0), Ended("no-answer", 3, true)}, "1 reader: 1 ok", kExitOk},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SummaryOf(c.results), c.summary);
        EXPECT_EQ(CombinedExit(c.results), c.exit) << c.summary;
    }
}

TEST(BatchResultTest, ResultsReadTheCommandsOwnWords) {
    const ReaderRef named{false, "/dev/pts/1", {}, true};
    const ReaderRef listed{false, "/dev/ttyS4", {}, false};
    const struct {
        ReaderRef reader;
        int exit;
        ConnectStage stage;
        const char* printed;
        const char* said;
        const char* result;
        const char* message;
        bool dropped;
    } cases[] = {
        {named, 0, ConnectStage::Connected, R"({"result": "ok", "confirmed": []})", "", "ok", "",
         false},
        {named, 1, ConnectStage::Connected, R"({"result": "mismatch"})",
         "tarvikctl: read back, the reader does not hold: buzzer\n", "mismatch",
         "read back, the reader does not hold: buzzer", false},
        {named, 3, ConnectStage::Opened, "", "tarvikctl: no answer\n", "no-answer", "no answer",
         false},
        {named, 3, ConnectStage::NotOpened, "", "tarvikctl: cannot open x\ntarvikctl: why\n",
         "cannot-open", "cannot open x; why", false},
        {named, 2, ConnectStage::Connected, "", "tarvikctl: cannot write f\n", "error",
         "cannot write f", false},
        {named, 0, ConnectStage::Connected, "not json", "", "ok", "", false},
        {listed, 3, ConnectStage::Opened, "", "tarvikctl: no answer\n", "no-answer", "no answer",
         true},
        {listed, 0, ConnectStage::Connected, "{}", "", "ok", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.result) + " " + c.printed);
        const ReaderResult r = MakeResult(c.reader, c.exit, c.stage, c.printed, c.said);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.dropped, c.dropped);
        EXPECT_EQ(r.exit, c.exit);
    }
}

TEST(BatchResultTest, ConfigSummaryTellsOddValuesAsTheyCame) {
    EXPECT_EQ(ConfigSummary({{"card_format", "aamva"},
                             {"buzzer", false},
                             {"track1", false},
                             {"track2", true},
                             {"track3", false},
                             {"swipe_enter", true}}),
              "AAMVA, buzzer off, tracks 2, swipe Enter on");
    EXPECT_EQ(ConfigSummary({{"card_format", 7},
                             {"buzzer", 5},
                             {"track1", false},
                             {"track2", false},
                             {"track3", 2},
                             {"swipe_enter", false}}),
              "7, buzzer 5, no tracks, swipe Enter off");
}

}  // namespace
// A setting added to the table is in the line with no more work: each byte of each
// setting (a track's too) changes it.
TEST(BatchResultTest, ConfigSummaryTellsEverySetting) {
    const auto valueOf = [](const SettingRow& s, bool second) -> nlohmann::json {
        if (s.value.kind == SettingKind::Switch) {
            return second;
        }
        return s.names.words[second ? 1 : 0];
    };
    nlohmann::json all;
    for (const SettingRow& s : kSettings) {
        for (std::size_t i = 0; i < WordCount(s.names.jsonKeys); ++i) {
            all[s.names.jsonKeys[i]] = valueOf(s, false);
        }
    }
    const std::string before = ConfigSummary(all);
    for (const SettingRow& s : kSettings) {
        if (s.value.kind == SettingKind::Affixes) {
            continue;
        }
        ASSERT_GT(WordCount(s.names.jsonKeys), 0u) << s.names.command;
        for (std::size_t i = 0; i < WordCount(s.names.jsonKeys); ++i) {
            nlohmann::json changed = all;
            changed[s.names.jsonKeys[i]] = valueOf(s, true);
            EXPECT_NE(ConfigSummary(changed), before) << s.names.jsonKeys[i];
        }
    }
}

}  // namespace tarvik::cli
