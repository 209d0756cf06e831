// The installed shape: the tarvikctl program against the tarvik-sim program's pty.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace {

// tarvik-sim with its stdin and stdout on pipes; stops it on destruction.
class SimProcess {
  public:
    SimProcess() {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char* argv[] = {const_cast<char*>(TARVIK_SIM_PATH), nullptr};
        if (posix_spawn(&m_pid, TARVIK_SIM_PATH, &actions, nullptr, argv, environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_stdin = in[1];
        m_stdout = fdopen(out[0], "r");
        // The first line is the terminal's path.
        char line[256] = {};
        if (m_stdout != nullptr && std::fgets(line, sizeof line, m_stdout) != nullptr) {
            m_path = line;
            while (!m_path.empty() && (m_path.back() == '\n' || m_path.back() == '\r')) {
                m_path.pop_back();
            }
        }
    }
    ~SimProcess() {
        if (m_stdin >= 0) {
            Command("quit");
            close(m_stdin);
        }
        if (m_pid > 0) {
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
        if (m_stdout != nullptr) {
            std::fclose(m_stdout);
        }
    }
    const std::string& Path() const { return m_path; }
    // Sends a command and waits until the simulator has taken it: it handles its
    // input in order, so once it has printed its configuration the command is done.
    void Steer(const std::string& line) {
        Command(line);
        Command("config");
        char buf[256];
        while (m_stdout != nullptr && std::fgets(buf, sizeof buf, m_stdout) != nullptr) {
            if (std::string(buf).rfind("alarm:", 0) == 0) {
                break;
            }
        }
    }
    void Command(const std::string& line) {
        const std::string text = line + "\n";
        [[maybe_unused]] const ssize_t n = write(m_stdin, text.data(), text.size());
    }

  private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    FILE* m_stdout = nullptr;
    std::string m_path;
};

struct Outcome {
    int status = -1;
    std::string out;
};

// Runs tarvikctl with its stdout captured; stderr is left to the test log.
Outcome RunTool(const std::string& args) {
    Outcome o;
    FILE* p = popen((std::string(TARVIKCTL_PATH) + " " + args).c_str(), "r");
    if (p == nullptr) {
        return o;
    }
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
        o.out.append(buf, n);
    }
    const int status = pclose(p);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

TEST(TarvikctlBinaryTest, ShowAndSetAgainstTheSimulatorProgram) {
    signal(SIGPIPE, SIG_IGN);
    SimProcess sim;
    ASSERT_FALSE(sim.Path().empty());
    const std::string port = "--port " + sim.Path();

    const Outcome show = RunTool(port + " show");
    EXPECT_EQ(show.status, 0);
    EXPECT_NE(show.out.find("Card format:  ISO\n"), std::string::npos) << show.out;

    EXPECT_EQ(RunTool(port + " set buzzer off").status, 0);
    const Outcome js = RunTool(port + " --json show");
    ASSERT_EQ(js.status, 0);
    EXPECT_EQ(nlohmann::json::parse(js.out)["buzzer"], false);

    sim.Steer("nak on");
    EXPECT_EQ(RunTool(port + " set buzzer on").status, 1);

    sim.Steer("silent on");
    EXPECT_EQ(RunTool(port + " --timeout 100 show").status, 3);

    EXPECT_EQ(RunTool("set track 9 enable 2>/dev/null").status, 2);
    EXPECT_EQ(RunTool(port + " --encoding NO-SUCH-CODE show 2>/dev/null").status, 2);
}

TEST(TarvikctlBinaryTest, HelpAndVersionNeedNoCommandAndNoReader) {
    const Outcome version = RunTool("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tarvikctl " TARVIK_VERSION "\n");

    const Outcome help = RunTool("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: tarvikctl"), std::string::npos) << help.out;
}

}  // namespace
