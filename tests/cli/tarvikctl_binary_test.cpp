// The installed shape: the tarvikctl program against the tarvik-sim program's pty.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/deadline.h"

namespace {

using tarvik::test::ChildProcess;

// tarvik-sim with its stdin and stdout on pipes; stops it on destruction.
class SimProcess {
  public:
    SimProcess() : m_child(TARVIK_SIM_PATH, {}) {
        // The first line is the terminal's path.
        if (m_child.Started() && !m_child.ReadLine(m_path)) {
            m_path.clear();
        }
    }
    ~SimProcess() {
        if (m_child.Started()) {
            m_child.Write("quit\n");
            m_child.CloseStdin();
            EXPECT_EQ(m_child.Wait(), 0) << "tarvik-sim did not end cleanly";
        }
    }
    const std::string& Path() const { return m_path; }
    // Sends a command and waits until the simulator has taken it: it handles its
    // input in order, so once it has printed its configuration the command is done.
    void Steer(const std::string& line) {
        ASSERT_TRUE(m_child.Write(line + "\nconfig\n"));
        std::string out;
        while (out.rfind("alarm:", 0) != 0) {
            ASSERT_TRUE(m_child.ReadLine(out)) << "tarvik-sim did not take: " << line;
        }
    }

  private:
    ChildProcess m_child;
    std::string m_path;
};

struct Outcome {
    int status = -1;
    std::string out;
};

// Runs tarvikctl with its stdout captured.
Outcome RunTool(const std::vector<std::string>& args) {
    Outcome o;
    ChildProcess tool(TARVIKCTL_PATH, args);
    if (!tool.Started()) {
        ADD_FAILURE() << "tarvikctl did not start";
        return o;
    }
    tool.CloseStdin();
    EXPECT_TRUE(tool.ReadAll(o.out)) << "tarvikctl's output did not end";
    o.status = tool.Wait();
    return o;
}

TEST(TarvikctlBinaryTest, ShowAndSetAgainstTheSimulatorProgram) {
    signal(SIGPIPE, SIG_IGN);
    SimProcess sim;
    ASSERT_FALSE(sim.Path().empty());
    auto withPort = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--port", sim.Path()});
        return args;
    };

    const Outcome show = RunTool(withPort({"show"}));
    EXPECT_EQ(show.status, 0);
    EXPECT_NE(show.out.find("Card format:  ISO\n"), std::string::npos) << show.out;

    EXPECT_EQ(RunTool(withPort({"set", "buzzer", "off"})).status, 0);
    const Outcome js = RunTool(withPort({"--json", "show"}));
    ASSERT_EQ(js.status, 0);
    EXPECT_EQ(nlohmann::json::parse(js.out)["buzzer"], false);

    sim.Steer("nak on");
    EXPECT_EQ(RunTool(withPort({"set", "buzzer", "on"})).status, 1);

    sim.Steer("silent on");
    EXPECT_EQ(RunTool(withPort({"--timeout", "100", "show"})).status, 3);

    EXPECT_EQ(RunTool({"set", "track", "9", "enable"}).status, 2);
    EXPECT_EQ(RunTool(withPort({"--encoding", "NO-SUCH-CODE", "show"})).status, 2);
}

TEST(TarvikctlBinaryTest, AllRunsOnEverySimulatorGiven) {
    signal(SIGPIPE, SIG_IGN);
    SimProcess a;
    SimProcess b;
    ASSERT_FALSE(a.Path().empty());
    ASSERT_FALSE(b.Path().empty());
    b.Steer("nak on");

    const Outcome r = RunTool(
        {"--port", a.Path(), "--port", b.Path(), "--all", "--json", "set", "buzzer", "off"});
    EXPECT_EQ(r.status, 1);
    std::map<std::string, std::string> results;
    std::size_t at = 0;
    for (std::size_t end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
        const nlohmann::json j = nlohmann::json::parse(r.out.substr(at, end - at));
        results[j["reader"]] = j["result"];
    }
    EXPECT_EQ(results,
              (std::map<std::string, std::string>{{a.Path(), "ok"}, {b.Path(), "refused"}}))
        << r.out;
}

TEST(TarvikctlBinaryTest, HelpAndVersionNeedNoCommandAndNoReader) {
    const Outcome version = RunTool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tarvikctl " TARVIK_VERSION "\n");

    const Outcome help = RunTool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: tarvikctl"), std::string::npos) << help.out;
}

}  // namespace
