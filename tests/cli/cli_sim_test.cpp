// tarvikctl's command layer against the simulated reader: over its pseudo-terminal
// through the real serial port, and over the in-process HID backend.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <thread>

#include <nlohmann/json.hpp>

#include "cli/config_json.h"
#include "cli/config_model.h"
#include "cli/environment.h"
#include "cli/run.h"
#include "cli/session.h"
#include "cli/text_escape.h"
#include "link/platform_links.h"
#include "protocol/affix.h"
#include "protocol/answers.h"
#include "protocol/frames.h"
#include "protocol/host_rules.h"
#include "protocol/reader_settings.h"
#include "sim/pty_reader.h"
#include "sim/sim_hid_backend.h"
#include "tests/card/masking_cases.h"
#include "tests/link/pty_pair.h"
#include "tests/protocol/card_text_cases.h"
#include "tests/support/cli_run.h"
#include "tests/support/deadline.h"
#include "tests/support/seed.h"
#include "tests/support/setting_frames.h"
#include "text/text_codec.h"

namespace tarvik::cli {
namespace {

using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// Copies a frame or an ASCII command into a plain byte vector, the form Received() returns, so
// expected and received bytes compare directly.
Bytes ToBytes(const DeviceFrame& f) {
    return Bytes(f.begin(), f.end());
}
Bytes ToBytes(const AsciiCommand& c) {
    return Bytes(c.begin(), c.end());
}

// A codec with UTF-8 on both sides, used to write profiles with ToJson; the error text is not
// read.
std::unique_ptr<TextCodec> Utf8() {
    std::string error;
    return TextCodec::Open("UTF-8", "UTF-8", error);
}

// Concatenates the parts in order: the byte stream a reader gets from a run of frames, in the form
// Received() returns it.
Bytes Join(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Passes everything through to the simulated backend, keeps every output report, and
// can stand in for a reader that acknowledges one command without storing it.
class RecordingBackend : public HidBackend {
  public:
    explicit RecordingBackend(HidBackend& inner) : m_inner(inner) {}

    // Returns a copy taken under the mutex, since Device::Write adds reports from the tool's
    // thread while the test reads them.
    std::vector<Bytes> Reports() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }
    // Compared with byte 7 of each report. The default -1 can never equal a byte, so nothing is
    // forgotten until a test calls this.
    void ForgetCommand(int code) { m_forget = code; }
    // Before the reader's own answer to `code`, a refusal of it arrives in a report of
    // `size` bytes.
    void RefuseInOddReport(int code, std::size_t size) {
        m_oddCode = code;
        m_oddSize = size;
    }

    // The recorder adds no readers of its own; it lists and opens what the inner backend has.
    std::vector<HidDeviceInfo> Enumerate() override { return m_inner.Enumerate(); }
    std::unique_ptr<HidDevice> Open(const std::string& path) override {
        // A failed open stays a failed open; only a device that did open is wrapped.
        std::unique_ptr<HidDevice> d = m_inner.Open(path);
        if (!d) {
            return nullptr;
        }
        return std::make_unique<Device>(*this, std::move(d));
    }
    // No arrival or removal events are passed on, so a run through this backend never hears of
    // any.
    void StartWatching(EventCallback) override {}
    void StopWatching() override {}

  private:
    class Device : public HidDevice {
      public:
        Device(RecordingBackend& owner, std::unique_ptr<HidDevice> inner)
            : m_owner(owner), m_inner(std::move(inner)) {}
        // Every report is recorded first, including those answered with a fake. Byte 0 is the
        // report ID, so byte 1 is the frame's first byte and byte 7 is the one compared with the
        // chosen codes.
        int Write(const std::uint8_t* report, std::size_t size) override {
            {
                std::lock_guard<std::mutex> lock(m_owner.m_mutex);
                m_owner.m_reports.emplace_back(report, report + size);
            }
            // A forgotten command: an acknowledgement with status 0, padded to kHidPayloadSize, is
            // queued, and the report never reaches the inner device. The model keeps its old
            // value, and only a read-back can tell.
            if (size > 7 && report[1] == 0xAA && report[7] == m_owner.m_forget) {
                const std::uint8_t ok = 0;
                const DeviceFrame ack = BuildFrame(0x01, report[7], &ok, 1);
                m_fakeAnswers.emplace_back(kHidPayloadSize, 0);
                std::copy(ack.begin(), ack.end(), m_fakeAnswers.back().begin());
                return static_cast<int>(size);
            }
            // An odd-size refusal is queued first, but the write still goes through, so the
            // reader's own answer follows it. A run passes only if the tool drops the odd-size
            // report and waits for the real answer.
            if (size > 7 && report[1] == 0xAA && report[7] == m_owner.m_oddCode) {
                const std::uint8_t refused = 1;
                const DeviceFrame nak = BuildFrame(0x01, report[7], &refused, 1);
                m_fakeAnswers.emplace_back(m_owner.m_oddSize, 0);
                std::copy(nak.begin(), nak.end(), m_fakeAnswers.back().begin());
            }
            return m_inner->Write(report, size);
        }
        // Queued fake answers come out first, oldest first, without waiting; an answer longer than
        // the buffer is cut to fit and the rest is lost. With none queued, the read goes to the
        // inner device with its timeout.
        int Read(std::uint8_t* buf, std::size_t size, int timeoutMs) override {
            if (!m_fakeAnswers.empty()) {
                const Bytes answer = m_fakeAnswers.front();
                m_fakeAnswers.pop_front();
                const std::size_t n = std::min(size, answer.size());
                std::copy(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(n), buf);
                return static_cast<int>(n);
            }
            return m_inner->Read(buf, size, timeoutMs);
        }

      private:
        RecordingBackend& m_owner;
        std::unique_ptr<HidDevice> m_inner;
        std::deque<Bytes> m_fakeAnswers;
    };

    HidBackend& m_inner;
    std::mutex m_mutex;
    std::vector<Bytes> m_reports;
    // -1 for both codes keeps the fakes off, since report bytes run from 0 to 255.
    int m_forget = -1;
    int m_oddCode = -1;
    std::size_t m_oddSize = 0;
};

// Which link a test drives: the pseudo-terminal through --port, or the HID backend through --usb.
enum class Link { Serial, Usb };

using Result = test::CliResult;

// Builds both simulated readers for every test, so a test picks its link through m_link alone. The
// tool finds them through a lister that holds only the pseudo-terminal and through the recording
// HID backend.
class CliSimBase : public ::testing::Test {
  protected:
    void SetUp() override {
        // The simulated reader cuts what it sends at places drawn from this seed: over
        // the serial line writes of random size, over USB one stream cut into reports.
        m_seed.Start();
        std::string error;
        // Fails only when the pseudo-terminal cannot be made; the error text says why.
        m_pty = sim::PtyReader::Create(&error);
        ASSERT_TRUE(m_pty) << error;
        sim::PtyReader::LineShape line;
        line.chunkSeed = m_seed.Seed();
        m_pty->SetLineShape(line);
        // Adds the reader the tests reach at kDefaultReaderPath; its reports are then cut using
        // the same seed as the serial writes.
        m_hid.AddReader();
        sim::SimHidBackend::ReportShape shape;
        shape.stream = true;
        shape.seed = m_seed.Seed();
        m_hid.SetReportShape(sim::SimHidBackend::kDefaultReaderPath, shape);
        // This is the only serial port a search sees, which is why the no-reader message counts 1
        // serial port.
        m_ports = MakePortLister({m_pty->SlavePath()});
        // The tool goes through the recorder, never straight to m_hid, so every USB report it
        // writes is kept.
        m_env.hid = &m_recorder;
        m_env.ports = m_ports.get();
        // The platform's own serial port type, so the pseudo-terminal is used as a real line would
        // be.
        m_env.makeSerial = [](SerialOwner owner) { return MakeSerialPort(std::move(owner)); };
        m_env.usbReportGap = std::chrono::milliseconds(0);
        m_env.requeryDelay = std::chrono::milliseconds(0);
        // A test ends a running command by setting m_stop and then ringing m_bell.
        m_env.stop = &m_stop;
        m_env.stopBell = &m_bell;
        char dir[] = "/tmp/tarvikctl-test-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
    }
    void TearDown() override {
        m_seed.Report();
        m_pty.reset();
        if (!m_dir.empty()) {
            std::system(("rm -rf '" + m_dir + "'").c_str());
        }
    }

    bool Usb() const { return m_link == Link::Usb; }

    // Runs f on the model of the reader behind the link under test.
    void WithModel(const std::function<void(sim::ReaderModel&)>& f) {
        // USB goes to the model behind m_hid, which the recorder only wraps; serial goes to the
        // pseudo-terminal's own model.
        if (Usb()) {
            m_hid.WithModel(sim::SimHidBackend::kDefaultReaderPath, f);
        } else {
            m_pty->WithModel([&](sim::ReaderModel& m) { f(m); });
        }
    }
    sim::ReaderConfig ModelConfig() {
        sim::ReaderConfig c;
        // The configuration is copied out inside the callback, so the test never holds a reference
        // into the model.
        WithModel([&](sim::ReaderModel& m) { c = m.Config(); });
        return c;
    }
    void SetModelConfig(const sim::ReaderConfig& c) {
        WithModel([&](sim::ReaderModel& m) { m.SetConfig(c); });
    }
    Bytes Received() {
        Bytes b;
        // Every byte the model has received since its record was last cleared, across all frames.
        WithModel([&](sim::ReaderModel& m) { b = m.ReceivedBytes(); });
        return b;
    }
    void ClearReceived() {
        WithModel([](sim::ReaderModel& m) { m.ClearRecord(); });
    }

    // Waits until the reader has seen the tool's first command (its configuration query).
    void AwaitFirstCommand(std::chrono::steady_clock::time_point deadline) {
        // Polls every 5 ms. At the deadline it just returns, and the caller's own checks then show
        // that the command never came.
        bool asked = false;
        while (!asked && std::chrono::steady_clock::now() < deadline) {
            WithModel([&](sim::ReaderModel& m) { asked = !m.Commands().empty(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Runs the tool and stops it once the reader has had its first command and `asked`
    // has run. False when the tool had ended by then: such a run proves nothing.
    bool StopWhileRunning(
        const std::vector<std::string>& args, Result& r,
        const std::function<void()>& asked = [] {}) {
        // done tells whether the tool finished before the stop.
        std::atomic<bool> done{false};
        tarvik::test::WatchedThread tool([&] {
            r = Cli(args);
            done = true;
        });
        // The first command is the configuration query, so from here on the tool has a link open
        // and a handshake under way.
        AwaitFirstCommand(std::chrono::steady_clock::now() + std::chrono::seconds(10));
        asked();
        // Read before the stop is set. A tool that had already ended did not wait for anything,
        // and the caller tries again.
        const bool caught = !done;
        // The flag is set before the bell rings, so a tool woken by the bell finds it set.
        m_stop = true;
        m_bell.Ring();
        tool.Join(std::chrono::seconds(10), "the tool after the stop");
        // Cleared only after the join, so the stopped run has seen it and the next run in the same
        // test starts unstopped.
        m_stop = false;
        return caught;
    }

    // These arguments pin a run to the link under test; RunRaw leaves them out, so the tool
    // searches instead.
    std::vector<std::string> LinkArgs() const {
        if (Usb()) {
            return {"--usb"};
        }
        return {"--port", m_pty->SlavePath()};
    }
    Result RunRaw(const std::vector<std::string>& args) { return test::RunCli(args, m_env); }
    // The link arguments go first: on serial, a run of show becomes --port, the slave path, show.
    Result Cli(std::vector<std::string> args) {
        std::vector<std::string> all = LinkArgs();
        all.insert(all.end(), args.begin(), args.end());
        return RunRaw(all);
    }

    // Overwrites any file of that name in the test's directory and returns its path.
    std::string WriteFile(const std::string& name, const std::string& text) {
        const std::string path = m_dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // A configuration unlike the defaults in every field.
    static sim::ReaderConfig Custom() {
        // Card format 1 shows as AAMVA, with the buzzer off, track 1 off and swipe Enter on.
        // Fields 1 to 6 run from the track 1 prefix and suffix through to the track 3 suffix. The
        // flag given with a suffix field comes out as that track's Enter, as show prints it.
        sim::ReaderConfig c = sim::ReaderModel::Defaults();
        c.cardFormat = 1;
        c.buzzer = 0;
        c.tracks = {0, 1, 1};
        c.swipeEnter = 1;
        EncodeAffixField(c.affixes, 1, "%", false);
        EncodeAffixField(c.affixes, 2, "\\ETX", true);
        EncodeAffixField(c.affixes, 3, "caf\xC3\xA9", false);
        EncodeAffixField(c.affixes, 6, "", true);
        return c;
    }

    test::SeedTrace m_seed;
    Link m_link = Link::Serial;
    std::unique_ptr<sim::PtyReader> m_pty;
    sim::SimHidBackend m_hid;
    RecordingBackend m_recorder{m_hid};
    std::unique_ptr<PortLister> m_ports;
    std::atomic<bool> m_stop{false};
    StopBell m_bell;
    Environment m_env;
    std::string m_dir;
};

// The same behaviour over either link.
class CliSimTest : public CliSimBase, public ::testing::WithParamInterface<Link> {
  protected:
    // m_link is set before the base SetUp, so Usb() answers for the parameter throughout the test.
    void SetUp() override {
        m_link = GetParam();
        CliSimBase::SetUp();
    }
};

// The name function makes each test's name end in Serial or Usb instead of an index.
INSTANTIATE_TEST_SUITE_P(Links, CliSimTest, ::testing::Values(Link::Serial, Link::Usb),
                         [](const auto& info) {
                             return info.param == Link::Usb ? "Usb" : "Serial";
                         });

TEST_P(CliSimTest, EachCommandSendsExactlyTheProtocolsBytes) {
    // rc is the configuration query and hb the heartbeat; each case lists its frames in the order
    // they must reach the reader.
    const Bytes rc = ToBytes(ReadConfigFrame());
    const Bytes hb = ToBytes(HeartbeatFrame());
    // Tracks 1 off, 2 and 3 on; track 1 prefix "%", track 3 suffix "?" with Enter.
    sim::ReaderConfig start = sim::ReaderModel::Defaults();
    start.tracks = {0, 1, 1};
    EncodeAffixField(start.affixes, 1, "%", false);
    EncodeAffixField(start.affixes, 6, "?", true);
    // Differs from start in every setting, so the import must send each one.
    ReaderConfig importWanted;
    importWanted.cardFormat = 2;
    importWanted.buzzer = 1;
    importWanted.tracks = {1, 0, 1};
    EncodeAffixField(importWanted.affixes, 1, "a", false);
    EncodeAffixField(importWanted.affixes, 2, "b", true);
    EncodeAffixField(importWanted.affixes, 6, "c", false);
    const std::string importFile = WriteFile("import.json", ToJson(importWanted, *Utf8()).dump());

    struct Case {
        std::vector<std::string> args;
        std::vector<Bytes> frames;
        bool serialOnly;
    };
    // Each setting is bracketed by queries: the configuration is read before it and read back
    // after it. buzz-time and alarm are ASCII commands followed by a heartbeat, and they run on
    // serial only, since with --usb they are usage errors.
    const Case cases[] = {
        {{"show"}, {rc}, false},
        {{"set", "format", "cadmv"}, {rc, ToBytes(CardFormatFrame(CardFormat::Cadmv)), rc}, false},
        {{"set", "buzzer", "off"}, {rc, ToBytes(BuzzerFrame(false)), rc}, false},
        // The other two tracks keep the state read from the reader.
        {{"set", "track", "3", "disable"}, {rc, ToBytes(TracksFrame(0, 1, 0)), rc}, false},
        {{"set", "swipe-enter", "on"}, {rc, ToBytes(SwipeEnterFrame(true)), rc}, false},
        // Fields not given keep the reader's current values.
        {{"set", "affixes", "--t2-prefix", ";", "--t1-enter", "on"},
         {rc, ToBytes(BuildAffixFrame({"%", "", ";", "", "", "?"}, {true, false, true})), rc},
         false},
        {{"reset"}, {rc, ToBytes(RestoreDefaultsFrame()), rc}, false},
        {{"buzz-time", "25"}, {rc, ToBytes(BuzzTimeSetupCommand("25")), hb}, true},
        {{"buzz-time", "off"}, {rc, ToBytes(BuzzTimeOffCommand()), hb}, true},
        {{"alarm", "7"}, {rc, ToBytes(AlarmCommand("7")), hb}, true},
        {{"export", m_dir + "/out.json"}, {rc}, false},
        {{"import", importFile},
         {rc, ToBytes(CardFormatFrame(CardFormat::Cadmv)), ToBytes(BuzzerFrame(true)),
          ToBytes(TracksFrame(1, 0, 1)), ToBytes(SwipeEnterFrame(false)),
          ToBytes(BuildAffixFrame({"a", "b", "", "", "", "c"}, {true, false, false})), rc},
         false},
    };
    // Each case starts from the same configuration with an empty record, so the bytes compared are
    // that run's alone.
    for (const Case& c : cases) {
        if (c.serialOnly && Usb()) {
            continue;
        }
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        SetModelConfig(start);
        ClearReceived();
        const Result r = Cli(c.args);
        EXPECT_EQ(r.rc, kExitOk) << r.err;
        std::vector<Bytes> frames = c.frames;
        // Over USB the run ends with the disconnect frame after the case's own frames.
        if (Usb()) {
            frames.push_back(ToBytes(DisconnectFrame()));  // the host closes the USB link
        }
        // Compares the whole byte stream, so any extra, missing or reordered frame fails, however
        // the writes or reports were cut.
        EXPECT_EQ(Received(), Join(frames));
    }
}

TEST_P(CliSimTest, ShowPrintsTheConfigurationPlainAndAsJson) {
    sim::ReaderConfig c = Custom();
    // Field 4 is track 2's suffix. Bytes that are not UTF-8 are shown as \x escapes, both plain
    // and in JSON, rather than dropped or replaced.
    EncodeAffixField(c.affixes, 4, "\xFF\xFE", false);  // not UTF-8
    SetModelConfig(c);

    const Result plain = Cli({"show"});
    ASSERT_EQ(plain.rc, kExitOk) << plain.err;
    EXPECT_EQ(plain.out,
              "Card format:  AAMVA\n"
              "Buzzer:       off\n"
              "Swipe Enter:  on\n"
              "Track 1:      disabled\n"
              "  prefix \"%\"  suffix \"\\ETX\"  enter on\n"
              "Track 2:      enabled\n"
              "  prefix \"caf\xC3\xA9\"  suffix \"\\xFF\\xFE\"  enter off\n"
              "Track 3:      enabled\n"
              "  prefix \"\"  suffix \"\"  enter on\n");
    EXPECT_EQ(plain.err, "");

    const Result js = Cli({"--json", "show"});
    ASSERT_EQ(js.rc, kExitOk) << js.err;
    const json j = json::parse(js.out);  // throws on invalid JSON
    // JSON uses lowercase names, and booleans where the plain view prints words.
    EXPECT_EQ(j["card_format"], "aamva");
    EXPECT_EQ(j["buzzer"], false);
    EXPECT_EQ(j["track1"], false);
    EXPECT_EQ(j["swipe_enter"], true);
    EXPECT_EQ(j["t1_suffix"], "\\ETX");
    EXPECT_EQ(j["t1_enter"], true);
    EXPECT_EQ(j["t2_prefix"], "caf\xC3\xA9");
    EXPECT_EQ(j["t2_suffix"], "\\xFF\\xFE");
    EXPECT_EQ(j["t3_enter"], true);
}

TEST_P(CliSimTest, SetConfirmsAndReportsTheReadBack) {
    // The plain output of a setting is the reader's answer in the reader's own words.
    const Result plain = Cli({"set", "format", "aamva"});
    EXPECT_EQ(plain.rc, kExitOk) << plain.err;
    EXPECT_EQ(plain.out, "Card type is set success\n");
    EXPECT_EQ(ModelConfig().cardFormat, 1);

    const Result js =
        Cli({"--json", "set", "affixes", "--t1-prefix", "ab\\STX", "--t1-enter", "on"});
    ASSERT_EQ(js.rc, kExitOk) << js.err;
    const json j = json::parse(js.out);
    EXPECT_EQ(j["result"], "ok");
    EXPECT_EQ(j["mismatches"], json::array());
    // The keyword after the start makes the marker, as the reader stores it.
    EXPECT_EQ(j["config"]["t1_prefix"], "\\STX");
    EXPECT_EQ(j["config"]["t1_enter"], true);
}

// Each value of each setting in the table is set by its name and track, confirmed in
// the reader's words and held by the reader.
TEST_P(CliSimTest, EverySettingOfTheTableIsSetByItsName) {
    // Covers every byte-valued setting, each byte of its field and each word of its names; the
    // word's index is the byte the reader stores. The start value is chosen so that the command
    // always changes it.
    for (const SettingRow& s : kSettings) {
        for (std::size_t part = 0; ByteValued(s) && part < s.value.field.size; ++part) {
            for (std::size_t v = 0; v < WordCount(s.names.words); ++v) {
                std::vector<std::string> args = {"set", s.names.command};
                if (s.value.perTrack) {
                    args.push_back(std::to_string(part + 1));
                }
                args.push_back(s.names.words[v]);
                SCOPED_TRACE(args[1] + " " + args.back());
                sim::ReaderConfig start = sim::ReaderModel::Defaults();
                // With v = 0 the byte starts at 1 and must end at 0; with v = 1 it starts at 0 and
                // must end at 1.
                s.value.field.In(start)[part] = v == 0 ? 1 : 0;
                SetModelConfig(start);
                const Result r = Cli(args);
                EXPECT_EQ(r.rc, kExitOk) << r.err;
                // The expected line is AnswerText for the row's answer code, given true and
                // whether word 1 was set.
                EXPECT_EQ(r.out, std::string(AnswerText(s.answer.code, true, v == 1)) + "\n");
                sim::ReaderConfig wanted = start;
                s.value.field.In(wanted)[part] = static_cast<std::uint8_t>(v);
                // Only that one byte may differ from start; every other field must be untouched.
                EXPECT_TRUE(ModelConfig() == wanted);
            }
        }
    }
}

TEST_P(CliSimTest, RefusedSettingGivesStatusOne) {
    // From here the model refuses settings, but each run still gets far enough to print the
    // setting's failure words.
    WithModel([](sim::ReaderModel& m) { m.SetNak(true); });
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"set", "buzzer", "off"}, "Buzzer set fail"},
        {{"set", "track", "1", "disable"}, "Track set fail"},
        {{"set", "affixes", "--t1-prefix", "x"}, "Before the suffix setting failure"},
        {{"set", "swipe-enter", "on"}, "Set swip data enter fail"},
        {{"reset"}, "Restore the default Settings to fail"},
    };
    for (const auto& c : cases) {
        const Result r = Cli(c.args);
        EXPECT_EQ(r.rc, kExitFailed) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // In JSON a refusal is a result of "refused" on stdout, still with status 1.
    const Result js = Cli({"--json", "set", "format", "iso"});
    EXPECT_EQ(js.rc, kExitFailed);
    EXPECT_EQ(json::parse(js.out)["result"], "refused");
    // Nothing refused was stored: the reader is still at its defaults.
    EXPECT_EQ(ModelConfig(), sim::ReaderModel::Defaults());
}

TEST_P(CliSimTest, SilentReaderGivesStatusThreeWithinTheTimeout) {
    WithModel([](sim::ReaderModel& m) { m.SetSilence(sim::Silence::All); });
    const auto start = std::chrono::steady_clock::now();
    // 150 ms keeps the wait short. The status and stderr say there was no answer, and stdout stays
    // empty.
    const Result r = Cli({"--timeout", "150", "show"});
    EXPECT_EQ(r.rc, kExitNoReader);
    EXPECT_NE(r.err.find("no answer"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // Generous bound: the point is that it returns instead of hanging.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // An ASCII command has no answer; the heartbeat behind it must be answered.
    if (!Usb()) {
        // Only the heartbeat goes unanswered, so buzz-time, which gets no answer of its own, can
        // fail only through the heartbeat after it.
        WithModel([](sim::ReaderModel& m) { m.SetSilence(sim::Silence::Heartbeat); });
        EXPECT_EQ(Cli({"--timeout", "150", "buzz-time", "5"}).rc, kExitNoReader);
    }
}

// A stop while a command waits for an answer the reader does not give ends it at once:
// nothing more is sent, and the status is the stop's, not "no answer".
TEST_P(CliSimTest, AStopEndsACommandWaitingForTheReader) {
    // The file holds the defaults; the reader is then given Custom, so the import has something to
    // send.
    const std::string file = m_dir + "/reader.json";
    ASSERT_EQ(Cli({"export", file}).rc, kExitOk);
    SetModelConfig(Custom());  // a reader that holds the file already is sent nothing
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"set", "buzzer", "off"},
          std::vector<std::string>{"--json", "import", file}}) {
        SCOPED_TRACE(args[1]);
        // A two-minute timeout means only the stop can end the wait within the test.
        std::vector<std::string> all = {"--timeout", "120000"};
        all.insert(all.end(), args.begin(), args.end());
        // The reader falls silent once it has answered the handshake; a command that
        // was done before that proves nothing and is run again.
        bool caught = false;
        for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
            // Each attempt starts with an empty record and an answering reader, so the handshake
            // can succeed.
            WithModel([](sim::ReaderModel& m) {
                m.ClearRecord();
                m.SetSilence(sim::Silence::None);
            });
            Result r;
            std::size_t sent = 0;
            // Once the first command has arrived, the reader goes silent. After 300 ms the
            // commands sent so far are counted; this is the point at which the tool must be
            // waiting.
            caught = StopWhileRunning(all, r, [&] {
                WithModel([](sim::ReaderModel& m) { m.SetSilence(sim::Silence::All); });
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                WithModel([&](sim::ReaderModel& m) { sent = m.Commands().size(); });
            });
            if (!caught) {
                continue;
            }
            EXPECT_EQ(r.rc, kExitInterrupted);
            EXPECT_EQ(r.err, "tarvikctl: interrupted\n");
            if (args[0] == "--json") {
                EXPECT_EQ(r.out, "");  // no result: the command did not end
            }
            std::size_t after = 0;
            WithModel([&](sim::ReaderModel& m) { after = m.Commands().size(); });
            // After the stop nothing further went out, except the disconnect frame that closes a
            // USB link.
            EXPECT_EQ(after, sent + (Usb() ? 1 : 0));  // USB: the closing frame
        }
        EXPECT_TRUE(caught) << "the command never waited for the silent reader";
    }
    WithModel([](sim::ReaderModel& m) { m.SetSilence(sim::Silence::None); });
}

// A probe a stop cut short lists what it found, and is no success.
TEST_P(CliSimTest, AStopDuringAProbeGivesTheStopsStatus) {
    // The reader is silent from the start, so the probe waits on its query until the stop.
    WithModel([](sim::ReaderModel& m) { m.SetSilence(sim::Silence::All); });
    bool caught = false;
    for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
        WithModel([](sim::ReaderModel& m) { m.ClearRecord(); });
        Result r;
        caught = StopWhileRunning({"list", "--probe"}, r);
        if (!caught) {
            continue;
        }
        EXPECT_EQ(r.rc, kExitInterrupted);
        EXPECT_EQ(r.err, "tarvikctl: interrupted\n");
        // The listing still prints, with the probe it cut short marked as interrupted.
        EXPECT_NE(r.out.find("interrupted"), std::string::npos) << r.out;
    }
    EXPECT_TRUE(caught) << "the probe never waited for the silent reader";
    WithModel([](sim::ReaderModel& m) { m.SetSilence(sim::Silence::None); });
}

TEST_P(CliSimTest, ExportResetImportRestoresTheConfiguration) {
    const sim::ReaderConfig custom = Custom();
    SetModelConfig(custom);
    const std::string file = m_dir + "/reader.json";

    const Result exported = Cli({"export", file});
    ASSERT_EQ(exported.rc, kExitOk) << exported.err;
    // The file states its format and version 2.
    const json doc = json::parse(ReadFile(file));
    EXPECT_EQ(doc["format"], "tarvik-config");
    EXPECT_EQ(doc["version"], 2);

    const Result reset = Cli({"--json", "reset"});
    ASSERT_EQ(reset.rc, kExitOk) << reset.err;
    EXPECT_EQ(ModelConfig(), sim::ReaderModel::Defaults());
    // reset with --json prints the configuration read back after it, here with the default ISO
    // format.
    EXPECT_EQ(json::parse(reset.out)["card_format"], "iso");

    const Result imported = Cli({"import", file});
    ASSERT_EQ(imported.rc, kExitOk) << imported.err;
    EXPECT_EQ(ModelConfig(), custom);
}

// Settings commands among what the reader was sent: anything but queries, heartbeats
// and the goodbye.
std::vector<std::uint16_t> SettingsCommands(const std::vector<sim::HostCommand>& sent) {
    // ASCII commands always count; of the framed ones, only the query, the heartbeat and the
    // disconnect are left out.
    std::vector<std::uint16_t> settings;
    for (const sim::HostCommand& c : sent) {
        if (c.ascii || (c.command != CMD_READ_CONFIG && c.command != CMD_HEARTBEAT &&
                        c.command != CMD_DISCONNECT)) {
            settings.push_back(c.command);
        }
    }
    return settings;
}

TEST_P(CliSimTest, CheckComparesTheReaderWithAProfileAndChangesNothing) {
    const sim::ReaderConfig custom = Custom();
    SetModelConfig(custom);
    const std::string file = m_dir + "/profile.json";
    ASSERT_EQ(Cli({"export", file}).rc, kExitOk);
    std::vector<sim::HostCommand> sent;

    ClearReceived();
    // A reader that matches the profile gets one line of output and status 0.
    const Result same = Cli({"check", file});
    EXPECT_EQ(same.rc, kExitOk) << same.err;
    EXPECT_EQ(same.out, "the reader holds the profile\n");
    const Result sameJson = Cli({"--json", "check", file});
    EXPECT_EQ(sameJson.rc, kExitOk) << sameJson.err;
    EXPECT_EQ(json::parse(sameJson.out), (json{{"result", "ok"}, {"differences", json::array()}}));

    // Four differences: the buzzer, track 1, the track 1 prefix, and the track 3 Enter flag. The
    // track 3 suffix stays empty, so only its flag differs.
    sim::ReaderConfig other = custom;
    other.buzzer = 1;
    other.tracks[0] = 1;
    EncodeAffixField(other.affixes, 1, "X\x01", false);
    EncodeAffixField(other.affixes, 6, "", false);
    SetModelConfig(other);
    const Result differs = Cli({"check", file});
    EXPECT_EQ(differs.rc, kExitFailed);
    // Differences come in field order, one line each. The control byte in the reader's prefix is
    // shown as \x01 in the plain view, while JSON carries the raw byte.
    EXPECT_EQ(differs.out,
              "buzzer: reader on, profile off\n"
              "track 1: reader enabled, profile disabled\n"
              "t1-prefix: reader \"X\\x01\", profile \"%\"\n"
              "t3-enter: reader off, profile on\n");
    // stderr sums up the differing fields in the same order.
    EXPECT_EQ(differs.err,
              "tarvikctl: the reader differs from the profile in: buzzer, track 1, t1-prefix, "
              "t3-enter\n");
    const Result differsJson = Cli({"--json", "check", file});
    EXPECT_EQ(differsJson.rc, kExitFailed);
    const json expected = {
        {"result", "mismatch"},
        {"differences",
         {{{"field", "buzzer"}, {"key", "buzzer"}, {"reader", "on"}, {"profile", "off"}},
          {{"field", "track 1"}, {"key", "track1"}, {"reader", "enabled"}, {"profile", "disabled"}},
          {{"field", "t1-prefix"}, {"key", "t1_prefix"}, {"reader", "X\x01"}, {"profile", "%"}},
          {{"field", "t3-enter"}, {"key", "t3_enter"}, {"reader", "off"}, {"profile", "on"}}}}};
    EXPECT_EQ(json::parse(differsJson.out), expected) << differsJson.out;

    // The model's commands cover all four check runs since ClearReceived, and none of them may be
    // a setting.
    WithModel([&](sim::ReaderModel& m) { sent = m.Commands(); });
    EXPECT_EQ(SettingsCommands(sent), std::vector<std::uint16_t>{}) << "check wrote to the reader";
    EXPECT_EQ(ModelConfig(), other);

    // A profile that does not exist is a usage error, with nothing on stdout.
    const Result missing = Cli({"check", m_dir + "/missing.json"});
    EXPECT_EQ(missing.rc, kExitUsage);
    EXPECT_EQ(missing.out, "");
}

// A prefix or suffix that differs from the profile only in bytes its text does not show
// (past the end of its value): the bytes that differ are shown, so the reader's value
// and the profile's never read alike.
TEST_P(CliSimTest, CheckShowsADifferenceOnlyTheBytesShow) {
    const sim::ReaderConfig custom = Custom();
    SetModelConfig(custom);
    const std::string file = m_dir + "/profile.json";
    ASSERT_EQ(Cli({"export", file}).rc, kExitOk);
    sim::ReaderConfig other = custom;
    // Byte 2 of field 1. Byte 0 holds the length 1 and byte 1 the '%', so this byte lies past the
    // value and leaves the text unchanged.
    other.affixes[2] = 0x7F;                       // behind the track 1 prefix "%"
    // Byte 3 of field 4, the track 2 suffix, whose length is 0.
    other.affixes[3 * kAffixFieldSize + 3] = 'A';  // in the empty track 2 suffix
    SetModelConfig(other);

    const Result plain = Cli({"check", file});
    EXPECT_EQ(plain.rc, kExitFailed);
    // Both sides read alike as text, so the differing bytes are listed with their offset in the
    // field and their hex values.
    EXPECT_EQ(plain.out,
              "t1-prefix: reader \"%\", profile \"%\", bytes differ: offset 2 reader 0x7F "
              "profile 0x00\n"
              "t2-suffix: reader \"\", profile \"\", bytes differ: offset 3 reader 0x41 "
              "profile 0x00\n");
    const Result js = Cli({"--json", "check", file});
    EXPECT_EQ(js.rc, kExitFailed);
    const json expected = {{"result", "mismatch"},
                           {"differences",
                            {{{"field", "t1-prefix"},
                              {"key", "t1_prefix"},
                              {"reader", "%"},
                              {"profile", "%"},
                              {"bytes", {{{"offset", 2}, {"reader", "7F"}, {"profile", "00"}}}}},
                             {{"field", "t2-suffix"},
                              {"key", "t2_suffix"},
                              {"reader", ""},
                              {"profile", ""},
                              {"bytes", {{{"offset", 3}, {"reader", "41"}, {"profile", "00"}}}}}}}};
    EXPECT_EQ(json::parse(js.out), expected) << js.out;
}

// Provisioning again wears nothing: a reader that holds the profile gets no set command,
// one that differs in a single byte gets the profile.
TEST_P(CliSimTest, ImportLeavesAReaderThatHoldsTheProfileUnchanged) {
    const sim::ReaderConfig custom = Custom();
    SetModelConfig(custom);
    const std::string file = m_dir + "/profile.json";
    ASSERT_EQ(Cli({"export", file}).rc, kExitOk);
    std::vector<sim::HostCommand> sent;

    ClearReceived();
    const Result again = Cli({"import", file});
    EXPECT_EQ(again.rc, kExitOk) << again.err;
    // A reader that already holds the profile gets only the query, and the run reports
    // "unchanged", both plain and in JSON.
    EXPECT_EQ(again.out, "unchanged: the reader already holds the profile\n");
    const Result againJson = Cli({"--json", "import", file});
    EXPECT_EQ(againJson.rc, kExitOk) << againJson.err;
    EXPECT_EQ(json::parse(againJson.out)["result"], "unchanged");
    WithModel([&](sim::ReaderModel& m) { sent = m.Commands(); });
    EXPECT_EQ(SettingsCommands(sent), std::vector<std::uint16_t>{});

    sim::ReaderConfig oneByte = custom;
    // Byte 5 of the empty track 2 suffix field. No text shows it, yet it is enough for the import
    // to send the whole profile.
    oneByte.affixes[3 * kAffixFieldSize + 5] = 'z';  // padding behind track 2's suffix
    SetModelConfig(oneByte);
    ClearReceived();
    const Result differs = Cli({"import", file});
    EXPECT_EQ(differs.rc, kExitOk) << differs.err;
    EXPECT_EQ(differs.out.find("unchanged"), std::string::npos) << differs.out;
    WithModel([&](sim::ReaderModel& m) { sent = m.Commands(); });
    // A reader that differs is sent every setting, in this order, not just the one that differs.
    EXPECT_EQ(SettingsCommands(sent),
              (std::vector<std::uint16_t>{CMD_SET_CARD_FORMAT, CMD_SET_BUZZER, CMD_SET_TRACKS,
                                          CMD_SET_SWIPE_ENTER, CMD_SET_AFFIXES}));
    // The padding byte is back to what the profile holds.
    EXPECT_EQ(ModelConfig(), custom);
}

TEST_P(CliSimTest, BadFilesAndArgumentsNeverReachTheReader) {
    const json good = ToJson(ReaderConfig{}, *Utf8());
    // Copies the valid profile with one key set to the given value, so each bad file has exactly
    // one fault.
    auto with = [&](const char* key, json value) {
        json j = good;
        j[key] = std::move(value);
        return j.dump();
    };
    const struct {
        const char* name;
        std::string text;
        const char* field;
    } files[] = {
        {"malformed", "{\"card_format\": ", "JSON"},
        {"unknown key", with("track4", true), "track4"},
        {"out of range", with("card_format", "mag"), "card_format"},
        {"text over 20 bytes", with("t3_prefix", std::string(21, 'p')), "t3_prefix"},
        {"a key twice", "{\"buzzer\": true, " + good.dump().substr(1) + "", "buzzer"},
        {"version 1 text that reads two ways",
         [&] {
             // Starts from the valid profile, marks it version 1, removes its encoding key and
             // gives t1_suffix an escape sequence as text.
             json j = good;
             j["version"] = 1;
             j.erase("encoding");
             j["t1_suffix"] = "\\xAB";
             return j.dump();
         }(),
         "t1_suffix"},
    };
    // Every bad file is a usage error whose message names the key at fault, or JSON for the
    // malformed one.
    for (const auto& f : files) {
        const Result r = Cli({"import", WriteFile("bad.json", f.text)});
        EXPECT_EQ(r.rc, kExitUsage) << f.name;
        EXPECT_NE(r.err.find(f.field), std::string::npos) << f.name << ": " << r.err;
    }
    // The link arguments are put before each of these, so the empty list is a run with only --port
    // or --usb.
    const std::vector<std::vector<std::string>> args = {
        {},
        {"frobnicate"},
        {"import", m_dir + "/missing.json"},
        {"import", m_dir},        // a directory
        {"import", "/dev/zero"},  // never ends
        {"set"},
        {"set", "format", "iso9"},
        {"set", "track", "4", "enable"},
        {"set", "track", "1", "on"},
        {"set", "affixes", "--t1-prefix", std::string(21, 'x')},
        {"set", "affixes", "--t2-enter", "yes"},
        {"buzz-time", "12345"},
        {"buzz-time", "1a"},
        {"alarm", "off"},
        {"watch", "--count", "0"},
        {"--timeout", "0", "show"},
        {"--usb", "--port", "/dev/null", "show"},
        {"--usb", "alarm", "12"},
        {"--encoding", "NO-SUCH-CODE", "show"},
        {"--encoding", "UTF-16", "show"},
        {"--encoding", "CP1252", "set", "affixes", "--t1-prefix", "\xE5\x95\x8A"},
        {"--encoding", "ISO-8859-1//TRANSLIT", "set", "affixes", "--t1-prefix", "a\xE2\x82\xAC"},
        {"--encoding", "ISO-8859-1//IGNORE", "show"},
        {"export", "/dev/null"},
        {"export", m_dir},
    };
    // Each must be a usage error told in exactly one line on stderr.
    for (const auto& a : args) {
        const Result r = Cli(a);
        EXPECT_EQ(r.rc, kExitUsage) << (a.empty() ? "(none)" : a[0]);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // None of the runs above, whether for a file or for arguments, sent a byte to either simulated
    // reader.
    EXPECT_EQ(Received(), Bytes{});
    EXPECT_TRUE(m_recorder.Reports().empty());
}

// ISO-8859-1 as UTF-8: every byte of the table is a printable letter or sign there.
std::string Latin1ToUtf8(const std::string& text) {
    // Bytes below 0x80 are copied; others become two UTF-8 bytes. For example, 0xE9 gives 0xC3
    // 0xA9 and 0xAA gives 0xC2 0xAA.
    std::string out;
    for (const unsigned char c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Card text with 0xAA and AA BB from the reader's own languages, a heartbeat answer
// before, inside or after it: `watch` shows every byte of every card, in order, and
// nothing else. (That a card stays one swipe is the splitter's, checked where time is
// the test's own.)
TEST_P(CliSimTest, WatchShowsCardTextWithAaWhole) {
    Result r;
    // ISO-8859-1 makes every byte a character, so each card's bytes come out as Latin1ToUtf8
    // writes them.
    tarvik::test::WatchedThread tool([&] { r = Cli({"--encoding", "ISO-8859-1", "watch"}); });
    // Past the handshake: its first heartbeat.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Two commands seen means the query and the first heartbeat: the tool is watching and past its
    // handshake.
    for (std::size_t seen = 0; seen < 2 && std::chrono::steady_clock::now() < deadline;) {
        WithModel([&](sim::ReaderModel& m) { seen = m.Commands().size(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string expected;
    for (const test::AaCard& card : test::AaCards()) {
        WithModel([&](sim::ReaderModel& m) {
            // Formatting must not change the card text, so the text itself is what the tool should
            // show.
            ASSERT_EQ(m.FormatSwipe(card.text), card.text);
            m.SwipeAnsweringHeartbeat(card.text, card.answerAt);
        });
        // Waiting past kCardIdleGap lets each card end on its own before the next one is swiped.
        std::this_thread::sleep_for(Session::kCardIdleGap + std::chrono::milliseconds(100));
        expected += Latin1ToUtf8(card.text);
    }
    // Every card has had its quiet time; a stop now ends `watch` after it printed them.
    std::this_thread::sleep_for(Session::kCardIdleGap * 2);
    // Only the flag is set here, with no bell; the join waits for watch to see it.
    m_stop = true;
    tool.Join();
    m_stop = false;
    ASSERT_EQ(r.rc, kExitOk) << r.err;
    // The cards' text, in order and joined as logged, must equal their Latin-1 bytes written as
    // UTF-8.
    EXPECT_EQ(test::LoggedCardText(r.out, "\n"), expected) << r.out;
}

// A card whose name holds a terminal's title sequence and a screen clear.
constexpr char kHostileCard[] = "%B4111111111111111^CARD\x1B]0;owned\x07/TEST\x1B[2J^2512?";

TEST_P(CliSimTest, WatchPrintsEachCardAsItArrives) {
    for (const bool asJson : {false, true}) {
        ClearReceived();
        Result r;
        std::atomic<bool> done{false};
        // --count 2 lets watch end by itself after the second card.
        std::vector<std::string> args = {"watch", "--count", "2"};
        if (asJson) {
            args.insert(args.begin(), "--json");
        }
        tarvik::test::WatchedThread tool([&] {
            r = Cli(args);
            done = true;
        });
        // Swipe once the tool has asked for the configuration: the cards follow its answer.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        AwaitFirstCommand(deadline);
        std::string first;
        std::string second;
        WithModel([&](sim::ReaderModel& m) {
            // What the tool should print is the text as the reader formats it, worked out before
            // the swipes.
            first = m.FormatSwipe(kHostileCard);
            second = m.FormatSwipe(";4111111111111111=2512?");
            m.Swipe(kHostileCard, false);
            m.Swipe(";4111111111111111=2512?", true);
        });
        // Uses the same deadline that was set before the wait for the first command.
        while (!done && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_stop = true;  // only matters if the tool did not finish on its own
        tool.Join();
        m_stop = false;
        ASSERT_EQ(r.rc, kExitOk) << r.err;
        EXPECT_EQ(r.err, "");  // card data never goes to stderr
        if (asJson) {
            // In JSON each card is one object on its own line, numbered from 1.
            std::istringstream lines(r.out);
            std::string line;
            std::vector<json> cards;
            while (std::getline(lines, line)) {
                cards.push_back(json::parse(line));
            }
            ASSERT_EQ(cards.size(), 2u);
            EXPECT_EQ(cards[0]["card"], 1);
            EXPECT_EQ(cards[0]["text"], first);
            EXPECT_EQ(cards[1]["text"], second);
        } else {
            // Control bytes are shown, not obeyed: the card cannot retitle or clear the
            // terminal.
            std::string shown = first;
            // ESC and BEL are replaced by their \x escapes. The replacements contain neither byte,
            // so searching again from the start comes to an end.
            for (const auto& [raw, escaped] :
                 {std::pair<std::string, std::string>{"\x1B", "\\x1B"}, {"\x07", "\\x07"}}) {
                for (auto at = shown.find(raw); at != std::string::npos; at = shown.find(raw)) {
                    shown.replace(at, raw.size(), escaped);
                }
            }
            // The formatted card must still hold a control byte, or the escaping would go
            // untested.
            ASSERT_NE(shown, first);
            // Each card is a numbered header line followed by its text.
            EXPECT_EQ(r.out, "<- - - - - 0001 - - - - ->\n" + shown + "\n" +
                                 "<- - - - - 0002 - - - - ->\n" + second + "\n");
        }
    }
}

TEST_P(CliSimTest, WatchDecodeShowsTheFieldsWithCardNumbersMasked) {
    const std::string pan = "4111111111111111";
    const std::string swipe = "%B" + pan + "^DOE/JOHN^2912101?;" + pan + "=2912101?";
    // The reader wraps each track in STX and ETX and ends the swipe with CR LF.
    sim::ReaderConfig config = sim::ReaderModel::Defaults();
    config.tracks = {1, 1, 1};
    config.swipeEnter = 1;
    // Fields 1 to 4 are the prefixes and suffixes of tracks 1 and 2: odd fields get the STX
    // marker, even ones ETX.
    for (int k = 1; k <= 4; ++k) {
        EncodeAffixField(config.affixes, k, k % 2 == 1 ? "\\STX" : "\\ETX", false);
    }
    SetModelConfig(config);

    auto watch = [&](std::vector<std::string> args) {
        Result r;
        std::atomic<bool> done{false};
        // The tool runs on a plain thread here; the join after the stop waits for it even if
        // --count did not end it.
        std::thread tool([&] {
            r = Cli(args);
            done = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        AwaitFirstCommand(deadline);
        WithModel([&](sim::ReaderModel& m) { m.Swipe(swipe, false); });
        while (!done && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_stop = true;  // only matters if the tool did not finish on its own
        tool.join();
        m_stop = false;
        // Each run's record is cleared, so the next run's wait for a first command does not find
        // an old one.
        ClearReceived();
        EXPECT_TRUE(done) << "watch did not end after one card";
        return r;
    };

    const Result masked = watch({"--json", "watch", "--decode", "--count", "1"});
    ASSERT_EQ(masked.rc, kExitOk) << masked.err;
    // The full card number appears nowhere in the output.
    EXPECT_EQ(masked.out.find(pan), std::string::npos) << masked.out;
    EXPECT_EQ(masked.err, "");
    const json card = json::parse(masked.out);
    EXPECT_EQ(card["card"], 1);
    // A masked number keeps its first six and last four digits: 4111111111111111 becomes
    // 411111******1111, in the text and in the decoded fields alike.
    EXPECT_EQ(card["text"],
              "\x02%B411111******1111^DOE/JOHN^2912101?\x03\x02;411111******1111="
              "2912101?\x03\r\n");
    EXPECT_EQ(card["decoded"]["kind"], "bank");
    EXPECT_EQ(card["decoded"]["pan"], "411111******1111");
    EXPECT_EQ(card["decoded"]["brand"], "visa");
    EXPECT_EQ(card["decoded"]["luhn"], true);
    // The track's 2912 is shown as 2029-12.
    EXPECT_EQ(card["decoded"]["expiry"], "2029-12");
    EXPECT_EQ(card["decoded"]["name"], "DOE/JOHN");
    EXPECT_EQ(card["decoded"]["service_code"], "101");
    EXPECT_EQ(card["decoded"]["tracks_agree"], true);

    const Result plain = watch({"watch", "--decode", "--count", "1"});
    ASSERT_EQ(plain.rc, kExitOk) << plain.err;
    EXPECT_EQ(plain.out.find(pan), std::string::npos) << plain.out;
    // Plain output starts with the header and the escaped STX; the decoded fields follow on lines
    // indented by four spaces.
    EXPECT_EQ(plain.out.rfind("<- - - - - 0001 - - - - ->\n\\x02%B411111******1111^", 0), 0u)
        << plain.out;
    EXPECT_NE(plain.out.find("\n    Card number: 411111******1111\n"), std::string::npos);
    EXPECT_NE(plain.out.find("\n    Tracks 1 and 2: agree\n"), std::string::npos);

    const Result full = watch({"--json", "watch", "--decode", "--unmask", "--count", "1"});
    ASSERT_EQ(full.rc, kExitOk) << full.err;
    // --unmask shows the whole number.
    EXPECT_EQ(json::parse(full.out)["decoded"]["pan"], pan);

    // --unmask on its own is refused, and the message points to --decode.
    const Result alone = Cli({"watch", "--unmask"});
    EXPECT_EQ(alone.rc, kExitUsage);
    EXPECT_NE(alone.err.find("--decode"), std::string::npos) << alone.err;
}

// Texts typed on the command line, exported and imported again: the reader ends up with
// the same bytes.
TEST_P(CliSimTest, AwkwardTextsSurviveExportAndImportByteForByte) {
    // Each case types its text as the track 1 prefix and the track 2 suffix, then exports and
    // imports it. prefixField is field 1 as stored: its length byte, then its bytes.
    const struct {
        const char* name;
        std::vector<std::string> options;  // before the command
        std::string typed;
        Bytes prefixField;  // what the typed text makes of a prefix
    } cases[] = {
        {"bytes above 0x7F", {}, "\x80\xA1\xFE\xFF", {4, 0x80, 0xA1, 0xFE, 0xFF}},
        {"an escape typed literally", {}, "\\xAB", {4, '\\', 'x', 'A', 'B'}},
        {"the STX marker", {}, "\\STX", {1, 0x02}},
        {"CR LF", {}, "a\r\nb", {4, 'a', 0x0D, 0x0A, 'b'}},
        {"lone LF", {}, "x\ny", {3, 'x', 0x0A, 'y'}},
        {"empty", {}, "", {0}},
        {"20 bytes", {}, "abcdefghijklmnopqrst", {20,  'a', 'b', 'c', 'd', 'e', 'f',
                                                  'g', 'h', 'i', 'j', 'k', 'l', 'm',
                                                  'n', 'o', 'p', 'q', 'r', 's', 't'}},
        {"UTF-8", {}, "caf\xC3\xA9", {5, 'c', 'a', 'f', 0xC3, 0xA9}},
        {"a code page", {"--encoding", "GB18030"}, "\xE5\x95\x8A", {2, 0xB0, 0xA1}},
    };
    const std::string file = m_dir + "/profile.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetModelConfig(sim::ReaderModel::Defaults());
        // Options such as --encoding come before the command.
        std::vector<std::string> set = c.options;
        for (const char* a : {"set", "affixes", "--t1-prefix"}) {
            set.push_back(a);
        }
        set.push_back(c.typed);
        set.push_back("--t2-suffix");
        set.push_back(c.typed);
        const Result applied = Cli(set);
        ASSERT_EQ(applied.rc, kExitOk) << applied.err;
        const sim::ReaderConfig after = ModelConfig();
        // Field 1 is the first 24 bytes. It is cut to the expected length, so padding past the
        // value is not compared; for example, the STX case keeps 2 bytes, the length 1 and 0x02.
        Bytes prefix(after.affixes.begin(), after.affixes.begin() + 24);
        prefix.resize(c.prefixField.size());
        EXPECT_EQ(prefix, c.prefixField);

        std::vector<std::string> exportArgs = c.options;
        exportArgs.push_back("export");
        exportArgs.push_back(file);
        const Result exported = Cli(exportArgs);
        ASSERT_EQ(exported.rc, kExitOk) << exported.err;
        // The file records the encoding the text was written in: the locale's when none was given.
        EXPECT_EQ(json::parse(ReadFile(file))["encoding"],
                  c.options.empty() ? TextCodec::LocaleEncoding() : c.options[1]);

        // Imported under the tool's default encoding: the file's own counts.
        SetModelConfig(sim::ReaderModel::Defaults());
        // Import is given no --encoding, yet the code-page case still comes back, because the file
        // names its own encoding.
        const Result imported = Cli({"import", file});
        ASSERT_EQ(imported.rc, kExitOk) << imported.err;
        // Compared with the whole configuration after the set, padding and the track 2 suffix
        // included.
        EXPECT_EQ(ModelConfig(), after);
    }
}

// Fields the command does not change go back as the reader sent them.
TEST_P(CliSimTest, SetAffixesLeavesTheOtherFieldsByteForByte) {
    sim::ReaderConfig foreign = sim::ReaderModel::Defaults();
    // Six fields the tool could not have typed: code-page bytes, a lone LF, the STX byte before
    // text, CR LF, a length byte of 0xFF larger than the 24-byte field, and a length of 21 with
    // zero bytes behind it.
    const std::vector<Bytes> fields = {
        {4, 0xB0, 0xA1, 0xC3, 0xFB}, {3, 'x', '\n', 'y'}, {3, 0x02, 'A', 'B'},
        {4, 'a', '\r', '\n', 'b'},   {0xFF, '1', '2'},    {21},
    };
    for (std::size_t f = 0; f < fields.size(); ++f) {
        // Field f starts at byte 24 times f.
        std::copy(fields[f].begin(), fields[f].end(), foreign.affixes.begin() + 24 * f);
    }
    SetModelConfig(foreign);
    const Result r = Cli({"set", "affixes", "--t3-prefix", "new"});
    ASSERT_EQ(r.rc, kExitOk) << r.err;
    sim::ReaderConfig expected = foreign;
    // Only field 5, the track 3 prefix at bytes 96 to 119, is cleared and rewritten; the rest of
    // expected is the foreign bytes unchanged.
    std::fill(expected.affixes.begin() + 96, expected.affixes.begin() + 120, 0);
    const Bytes t3 = {3, 'n', 'e', 'w'};
    std::copy(t3.begin(), t3.end(), expected.affixes.begin() + 96);
    EXPECT_EQ(ModelConfig(), expected);
}

using CliLinkTest = CliSimBase;

// Runs the tool on its own thread; a run that does not end within the deadline is
// unblocked by `release` and reported.
Result RunBounded(const std::function<Result()>& run, const std::function<void()>& release) {
    // Polls every 5 ms for up to 5 s. release runs only when the tool has not finished, and it
    // must unblock the tool, since the join that follows waits for it.
    std::atomic<bool> done{false};
    Result r;
    std::thread tool([&] {
        r = run();
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const bool inTime = done;
    if (!inTime) {
        release();
    }
    tool.join();
    // The failure is recorded, but the result is still returned so the caller's checks run too.
    EXPECT_TRUE(inTime) << "the tool waited on the file";
    return r;
}

TEST_F(CliLinkTest, ProfilesAreReadAndWrittenAsRegularFilesOnly) {
    const std::string fifo = m_dir + "/fifo";
    // The FIFO has no other end open, so a tool that opened it as a file would wait.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening the other end lets a tool stuck in open() or read() go on.
    auto openOtherEnd = [&](int flags) {
        return [&fifo, flags] {
            const int fd = open(fifo.c_str(), flags | O_NONBLOCK);
            if (fd >= 0) {
                close(fd);
            }
        };
    };
    const struct {
        std::vector<std::string> args;
        const char* says;
        std::function<void()> release;
    } cases[] = {
        {{"import", fifo}, "FIFO", openOtherEnd(O_WRONLY)},
        {{"export", fifo}, "FIFO", openOtherEnd(O_RDONLY)},
        {{"import", m_dir}, "directory", [] {}},
        {{"import", "/dev/null"}, "character device", [] {}},
        {{"export", "/dev/null"}, "character device", [] {}},
    };
    // Each run must be refused as a usage error whose message names the kind of file, without
    // waiting on the file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const Result r = RunBounded([&] { return Cli(c.args); }, c.release);
        EXPECT_EQ(r.rc, kExitUsage);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // None of these runs sent anything to the serial reader.
    EXPECT_EQ(Received(), Bytes{});

    // An export replaces the file whole and keeps its permissions.
    const std::string file = WriteFile("reader.json", "old");
    // The mode 0640 is set before the export and checked after it.
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    Result exported = Cli({"export", file});
    ASSERT_EQ(exported.rc, kExitOk) << exported.err;
    EXPECT_EQ(json::parse(ReadFile(file))["version"], 2);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The replaced file keeps mode 0640.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // A symbolic link is not followed and a read-only file not replaced (not even by
    // root): both stay as they were, and so does what the link names.
    const std::string link = m_dir + "/link.json";
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    const std::string locked = WriteFile("locked.json", "keep");
    ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
    // before holds the exported JSON that the link points to.
    const std::string before = ReadFile(file);
    for (const auto& [target, says] :
         {std::pair<std::string, std::string>{link, "symbolic link"}, {locked, "read-only"}}) {
        const Result r = Cli({"export", target});
        EXPECT_EQ(r.rc, kExitUsage) << target;
        EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    }
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_EQ(ReadFile(locked), "keep");
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // A failed export leaves nothing behind.
    Result r = Cli({"export", m_dir + "/missing/reader.json"});
    EXPECT_EQ(r.rc, kExitUsage);
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    // Lists the test directory. Only the files this test made may be in it, so an export that
    // failed left no temporary file behind.
    std::vector<std::string> names;
    if (DIR* d = opendir(m_dir.c_str())) {
        while (dirent* e = readdir(d)) {
            names.push_back(e->d_name);
        }
        closedir(d);
    }
    // readdir gives no set order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "fifo", "link.json", "locked.json",
                                               "reader.json"}));
}

TEST_F(CliLinkTest, UsbFramesGoOutAsZeroPaddedReportsWithReportIdZero) {
    // This fixture is not parameterized, so the link is set in the test body before the first run.
    m_link = Link::Usb;
    const Result r = Cli({"set", "affixes", "--t3-suffix", "end", "--t3-enter", "on"});
    ASSERT_EQ(r.rc, kExitOk) << r.err;
    const Bytes rc = ToBytes(ReadConfigFrame());
    const Bytes affix = ToBytes(BuildAffixFrame({"", "", "", "", "", "end"}, {false, false, true}));
    const Bytes bye = ToBytes(DisconnectFrame());
    // A report is kHidReportSize zero bytes with the frame's bytes copied in from byte 1; byte 0
    // stays 0, the report ID.
    auto report = [](Bytes::const_iterator from, Bytes::const_iterator to) {
        Bytes rep(kHidReportSize, 0);
        std::copy(from, to, rep.begin() + 1);
        return rep;
    };
    // The 153-byte frame as three reports: bytes 0..63, 64..127, 128..152 and 39 zeros.
    const std::vector<Bytes> expected = {
        report(rc.begin(), rc.end()),
        report(affix.begin(), affix.begin() + 64),
        report(affix.begin() + 64, affix.begin() + 128),
        report(affix.begin() + 128, affix.end()),
        report(rc.begin(), rc.end()),
        report(bye.begin(), bye.end()),
    };
    // The recorder saw exactly these reports, in order: the query, the affix frame in three parts,
    // the read-back query, and the disconnect.
    EXPECT_EQ(m_recorder.Reports(), expected);
}

TEST_F(CliLinkTest, ReportsOfAnotherSizeAreDropped) {
    m_link = Link::Usb;
    // The same code is refused in a report of each size; if the tool took that refusal, the set
    // would fail.
    for (std::size_t size : {std::size_t{65}, std::size_t{32}}) {
        m_recorder.RefuseInOddReport(CMD_SET_BUZZER, size);
        const Result r = Cli({"set", "buzzer", "off"});
        EXPECT_EQ(r.rc, kExitOk) << size << ": " << r.err;
    }
}

TEST_F(CliLinkTest, ReadBackThatDiffersGivesStatusOneNamingTheField) {
    m_link = Link::Usb;
    // The set is acknowledged but not stored, so the buzzer stays on and only the read-back shows
    // it.
    m_recorder.ForgetCommand(CMD_SET_BUZZER);  // acknowledged, never stored
    const Result plain = Cli({"set", "buzzer", "off"});
    EXPECT_EQ(plain.rc, kExitFailed);
    EXPECT_NE(plain.err.find("buzzer"), std::string::npos) << plain.err;

    const Result js = Cli({"--json", "set", "buzzer", "off"});
    EXPECT_EQ(js.rc, kExitFailed);
    const json j = json::parse(js.out);
    EXPECT_EQ(j["result"], "mismatch");
    EXPECT_EQ(j["mismatches"], json::array({"buzzer"}));
    // The JSON result carries the configuration read back, with the buzzer still on.
    EXPECT_EQ(j["config"]["buzzer"], true);
}

TEST_F(CliLinkTest, SearchTakesUsbFirstThenTheListedSerialPorts) {
    // Both present: USB wins.
    Result r = RunRaw({"show"});
    // With no link given, USB is tried first: the USB reader got reports and the serial one
    // nothing.
    ASSERT_EQ(r.rc, kExitOk) << r.err;
    EXPECT_FALSE(m_recorder.Reports().empty());
    EXPECT_EQ(Received(), Bytes{});

    // No reader on USB, only an interface of the same device that is not the reader's:
    // the serial port answers.
    sim::SimHidBackend decoyOnly;
    // A backend holding only an interface numbered 0 of the reader's device, which the search must
    // pass over.
    HidDeviceInfo decoy = sim::SimHidBackend::ReaderInfo("/dev/hidraw-decoy");
    decoy.interfaceNumber = 0;
    decoyOnly.AddInterface(decoy, false);
    m_env.hid = &decoyOnly;
    r = RunRaw({"show"});
    ASSERT_EQ(r.rc, kExitOk) << r.err;
    // The serial reader got exactly one query, which is the whole of a show.
    EXPECT_EQ(Received(), ToBytes(ReadConfigFrame()));

    // buzz-time looks on the serial ports only, even with a USB reader attached.
    m_env.hid = &m_recorder;
    // The USB reader is back, yet buzz-time goes to the serial port.
    ClearReceived();
    r = RunRaw({"buzz-time", "off"});
    ASSERT_EQ(r.rc, kExitOk) << r.err;
    EXPECT_FALSE(Received().empty());

    // Nobody answers: status 3, after a short probe per port.
    m_env.hid = &decoyOnly;
    // The serial reader ignores the query and USB has only the decoy, so the search finds no
    // reader and the JSON output stays empty.
    m_pty->WithModel([](sim::ReaderModel& m) { m.SetSilence(sim::Silence::ReadConfig); });
    r = RunRaw({"--json", "show"});
    EXPECT_EQ(r.rc, kExitNoReader);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("no Tarvik reader found (USB and 1 serial port searched)"),
              std::string::npos)
        << r.err;
}

TEST_F(CliLinkTest, PortsThatCannotBeOpenedSayWhy) {
    // A path that does not exist is reported as no such device.
    Result r = RunRaw({"--port", m_dir + "/ttyNone", "show"});
    EXPECT_EQ(r.rc, kExitNoReader);
    EXPECT_NE(r.err.find("no such device"), std::string::npos) << r.err;

    r = RunRaw({"--usb", "show"});
    EXPECT_EQ(r.rc, kExitOk) << r.err;
    // Once the default reader is detached, --usb has nothing to find.
    m_hid.Detach(sim::SimHidBackend::kDefaultReaderPath);
    r = RunRaw({"--usb", "show"});
    EXPECT_EQ(r.rc, kExitNoReader);
    EXPECT_NE(r.err.find("no Tarvik reader found on USB"), std::string::npos) << r.err;

    // Root can open a terminal whatever its mode, so the rest of this test could not fail for
    // root.
    if (geteuid() == 0) {
        GTEST_SKIP() << "permission checks do not apply to root";
    }
    // A terminal the user may not open.
    test::PtyPair locked;
    ASSERT_TRUE(locked.Ok());
    // Mode 0 takes away every permission, so the open fails with permission denied and the message
    // names a group to join.
    ASSERT_EQ(chmod(locked.SlavePath().c_str(), 0), 0);
    r = RunRaw({"--port", locked.SlavePath(), "show"});
    EXPECT_EQ(r.rc, kExitNoReader);
    EXPECT_NE(r.err.find("permission denied"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("group"), std::string::npos) << r.err;
}

TEST_F(CliLinkTest, ListShowsSerialPortsAndUsbReadersWithoutTalkingToThem) {
    // A releaseNumber of 0x0100 is listed as version 1.00 and marked not supported; the default
    // reader shows 2.00.
    HidDeviceInfo old = sim::SimHidBackend::ReaderInfo("/dev/hidraw-old");
    old.releaseNumber = 0x0100;
    m_hid.AddInterface(old, false);
    HidDeviceInfo other = sim::SimHidBackend::ReaderInfo("/dev/hidraw-kbd");
    // A device with another vendor ID is not listed, which is why JSON has two USB entries.
    other.vendorId = 0x1234;
    m_hid.AddInterface(other, false);

    const Result plain = RunRaw({"list"});
    ASSERT_EQ(plain.rc, kExitOk);
    EXPECT_EQ(plain.out, "Serial ports:\n  " + m_pty->SlavePath() +
                             "\nTarvik readers on USB:\n  /dev/hidraw-sim0  version 2.00\n"
                             "  /dev/hidraw-old  version 1.00  (not supported)\n");

    const Result js = RunRaw({"--json", "list"});
    ASSERT_EQ(js.rc, kExitOk);
    const json j = json::parse(js.out);
    EXPECT_EQ(j["serial"], json::array({m_pty->SlavePath()}));
    ASSERT_EQ(j["usb"].size(), 2u);
    EXPECT_EQ(j["usb"][0]["path"], "/dev/hidraw-sim0");
    EXPECT_EQ(j["usb"][0]["version"], "2.00");
    EXPECT_EQ(j["usb"][0]["supported"], true);
    // list only enumerates: no serial bytes are sent and no USB reports are written.
    EXPECT_EQ(Received(), Bytes{});
    EXPECT_TRUE(m_recorder.Reports().empty());
}

TEST_F(CliLinkTest, WatchEndsWithStatusThreeWhenTheUsbReaderIsUnplugged) {
    m_link = Link::Usb;
    Result r;
    std::atomic<bool> done{false};
    tarvik::test::WatchedThread tool([&] {
        // watch without --count runs until it is stopped or its reader is lost.
        r = Cli({"watch"});
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    AwaitFirstCommand(deadline);
    // Unplugged once the tool has its answer: before that it is a failed connection.
    while (!m_hid.Drained(sim::SimHidBackend::kDefaultReaderPath) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Detaching the reader is what must end watch, with status 3 and a message that the reader is
    // gone.
    m_hid.Detach(sim::SimHidBackend::kDefaultReaderPath);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_stop = true;  // only matters if the tool missed the unplugging
    tool.Join();
    EXPECT_EQ(r.rc, kExitNoReader);
    EXPECT_NE(r.err.find("is gone"), std::string::npos) << r.err;
}

// A reader that acknowledges the reset and keeps its settings has not been reset.
TEST_P(CliSimTest, ResetThatKeptTheSettingsFailsNamingThem) {
    // The model acknowledges the reset but keeps Custom, so the read-back differs from the
    // defaults in the fields named below.
    SetModelConfig(Custom());
    WithModel([](sim::ReaderModel& m) { m.SetLyingReset(true); });
    for (const bool asJson : {false, true}) {
        std::vector<std::string> args = {"reset"};
        if (asJson) {
            args.insert(args.begin(), "--json");
        }
        const Result r = Cli(args);
        EXPECT_EQ(r.rc, kExitFailed) << r.err;
        // The reader's success words for the reset must not be printed.
        EXPECT_EQ(r.out.find("Restore the default Settings"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("card_format, buzzer, track1, swipe_enter, t1_prefix, t1_suffix, "
                             "t1_enter, t2_prefix"),
                  std::string::npos)
            << r.err;
        if (asJson) {
            const json j = json::parse(r.out);
            EXPECT_EQ(j["result"], "mismatch");
            // JSON still gives the configuration read back, with the format unchanged at AAMVA.
            EXPECT_EQ(j["config"]["card_format"], "aamva");
        }
    }
}

// A field another host filled to its last byte goes out in the file and comes back.
TEST_P(CliSimTest, AFieldOfTwentyThreeBytesSurvivesExportAndImport) {
    sim::ReaderConfig full = sim::ReaderModel::Defaults();
    // Byte 0 is the length 23 and bytes 1 to 23 are 'a' to 'w', so the value fills all 24 bytes of
    // field 1.
    full.affixes[0] = 23;
    for (std::size_t i = 1; i <= 23; ++i) {
        full.affixes[i] = static_cast<std::uint8_t>('a' + i - 1);
    }
    SetModelConfig(full);
    const std::string file = m_dir + "/full.json";
    const Result exported = Cli({"export", file});
    ASSERT_EQ(exported.rc, kExitOk) << exported.err;
    // Exported as its 23 letters.
    EXPECT_EQ(json::parse(ReadFile(file))["t1_prefix"], "abcdefghijklmnopqrstuvw");
    SetModelConfig(sim::ReaderModel::Defaults());
    const Result imported = Cli({"import", file});
    ASSERT_EQ(imported.rc, kExitOk) << imported.err;
    EXPECT_EQ(ModelConfig(), full);
    // Typed, the same text is too long.
    const Result typed = Cli({"set", "affixes", "--t1-prefix", "abcdefghijklmnopqrstuvw"});
    EXPECT_EQ(typed.rc, kExitUsage);
}

// A half-duplex adapter hands back each frame before the reader's answer; for the
// buzzer, a format or a track the echo reads exactly like a refusal.
TEST_F(CliLinkTest, EveryCommandWorksThroughALineThatEchoes) {
    // With echo on, each frame comes back before the reader's answer, and the tool must tell the
    // two apart for every command.
    WithModel([](sim::ReaderModel& m) { m.SetEcho(true); });
    const std::string file = m_dir + "/reader.json";
    const std::vector<std::vector<std::string>> commands = {
        {"show"},
        {"set", "format", "aamva"},
        {"set", "buzzer", "on"},
        {"set", "buzzer", "off"},
        {"set", "track", "2", "disable"},
        {"set", "track", "2", "enable"},
        {"set", "swipe-enter", "on"},
        {"set", "affixes", "--t1-prefix", "x", "--t3-suffix", "y", "--t3-enter", "on"},
        {"buzz-time", "250"},
        {"alarm", "12"},
        {"export", file},
        {"reset"},
        {"import", file},
    };
    for (const auto& c : commands) {
        const Result r = Cli(c);
        EXPECT_EQ(r.rc, kExitOk) << c[0] << " " << (c.size() > 1 ? c[1] : "") << ": " << r.err;
    }
    // The end state: format AAMVA and swipe Enter on from the sets, buzzer off and track 2 enabled
    // from the last of each pair, and the affix set's fields. Export, reset and import bring it
    // back after the reset.
    sim::ReaderConfig wanted = sim::ReaderModel::Defaults();
    wanted.cardFormat = 1;
    wanted.buzzer = 0;
    wanted.swipeEnter = 1;
    EncodeAffixField(wanted.affixes, 1, "x", false);
    EncodeAffixField(wanted.affixes, 6, "y", true);
    EXPECT_EQ(ModelConfig(), wanted);
}

// Card text as digits, whatever shape they had on the way: for looking for a number.
std::string DigitsOnly(const std::string& s) {
    // Keeps ASCII digits, turns the UTF-8 sequences EF BC 90 to EF BC 99 into '0' to '9', and
    // drops everything else. A backslash before r or n is dropped with its letter, so the digits
    // on either side join; for example, 41\n11 written by JSON gives 4111.
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b >= '0' && b <= '9') {
            out += s[i];
        } else if (b == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBC &&
                   static_cast<unsigned char>(s[i + 2]) >= 0x90 &&
                   static_cast<unsigned char>(s[i + 2]) <= 0x99) {
            out += static_cast<char>('0' + static_cast<unsigned char>(s[i + 2]) - 0x90);
            i += 2;
        } else if (b == '\\' && i + 1 < s.size() && (s[i + 1] == 'r' || s[i + 1] == 'n')) {
            ++i;  // a line break as JSON writes it
        }
    }
    return out;
}

// `watch --decode` (plain or as JSON) while swipe() sends cards; what it printed.
class CliMaskTest : public CliSimBase {
  protected:
    // The tool runs until the stop; this returns once swipe has sent its cards and the tool has
    // ended.
    Result WatchDecode(bool asJson, const std::function<void()>& swipe,
                       const std::string& encoding = "") {
        ClearReceived();
        Result r;
        std::thread tool([&] {
            std::vector<std::string> args = {"watch", "--decode"};
            if (asJson) {
                args.insert(args.begin(), "--json");
            }
            if (!encoding.empty()) {
                // Inserted at the front last, so the order is --encoding, then --json, then watch
                // --decode.
                args.insert(args.begin(), {"--encoding", encoding});
            }
            r = Cli(args);
        });
        // Its first heartbeat: the tool is watching, past the handshake, whose
        // wait for a frame would take card text for noise.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Two commands means the query and the first heartbeat have arrived.
        for (std::size_t seen = 0; seen < 2 && std::chrono::steady_clock::now() < deadline;) {
            WithModel([&](sim::ReaderModel& m) { seen = m.Commands().size(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        swipe();
        // The stop comes after the swipes, and each Send has already waited out its piece.
        m_stop = true;
        tool.join();
        m_stop = false;
        return r;
    }

    // Sends text as the reader would, then waits past the pause that ends a piece.
    void Send(const std::string& text, const char* name) {
        WithModel([&](sim::ReaderModel& m) {
            ASSERT_EQ(m.FormatSwipe(text), text) << name;
            m.Swipe(text, false);
        });
        // Waits 400 ms after each swipe, so the tool has ended that piece before the next text is
        // sent.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
};

// The masking table once more, through the tool: each card swiped, shown plain and as
// JSON by `watch --decode`.
TEST_F(CliMaskTest, WatchDecodeMasksEveryShapeOfACardNumber) {
    for (const bool asJson : {false, true}) {
        SCOPED_TRACE(asJson ? "json" : "plain");
        // Each ends in a blank line: a single line break at the end of what the reader
        // sent could still have the rest of a number after it.
        const std::string end = "\r\n\r\n";
        const Result r = WatchDecode(asJson, [&] {
            for (const card::test::MaskingCase& c : card::test::kMaskingCases) {
                Send(c.text + end, c.name);
            }
        });
        ASSERT_EQ(r.rc, kExitOk) << r.err;
        // Digits of the whole output with shapes and JSON line breaks removed, so a number cannot
        // hide behind them.
        const std::string digits = DigitsOnly(r.out);
        std::string texts;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            if (asJson) {
                texts += json::parse(line)["text"].get<std::string>();
            }
        }
        std::string masked;
        for (const card::test::MaskingCase& c : card::test::kMaskingCases) {
            masked += c.masked + end;
            // A case with a number must not spell it anywhere; a case without one must come
            // through unchanged in the plain view.
            if (*c.number != '\0') {
                EXPECT_EQ(digits.find(c.number), std::string::npos) << c.name << "\n" << r.out;
            } else if (!asJson) {
                EXPECT_NE(r.out.find(c.text), std::string::npos) << c.name << "\n" << r.out;
            }
        }
        if (asJson) {
            // The JSON texts joined must equal the masked texts in order, each with its blank
            // line.
            EXPECT_EQ(texts, masked) << r.out << r.err;
        }
    }
}

// Cards in another encoding: masked as they read decoded, and shown decoded, plain
// and in JSON.
TEST_F(CliMaskTest, WatchDecodeMasksTheTextDecodedFromTheReadersEncoding) {
    for (const card::test::EncodedCase& c : card::test::kEncodedCases) {
        for (const bool asJson : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (asJson ? ", json" : ", plain"));
            const Result r = WatchDecode(
                asJson, [&] { Send(std::string(c.text) + "\r\n\r\n", c.name); }, c.encoding);
            ASSERT_EQ(r.rc, kExitOk) << r.err;
            // The case's number must not appear among the output's digits as DigitsOf reads them.
            EXPECT_EQ(card::test::DigitsOf(r.out).find(c.number), std::string::npos) << r.out;
            if (asJson) {
                // JSON shows the text decoded from the case's encoding, followed by its line ends.
                EXPECT_EQ(json::parse(r.out)["text"], std::string(c.shown) + "\r\n\r\n");
            } else {
                EXPECT_NE(r.out.find(std::string(c.shown) + "\n"), std::string::npos) << r.out;
            }
        }
    }
}

// Every string shown of a card: in JSON its text and decoded strings, plain each line
// (a field's value without its label).
void CollectStrings(const json& j, std::vector<std::string>& out) {
    // Strings are collected depth first; numbers, booleans and null add nothing.
    if (j.is_string()) {
        out.push_back(j.get<std::string>());
    } else if (j.is_structured()) {
        for (const json& item : j) {
            CollectStrings(item, out);
        }
    }
}

// A card's text in two pieces with a pause between: each piece is shown as a card of
// its own, and no string of the first joins one of the second to spell the number.
TEST_F(CliMaskTest, WatchDecodeMasksANumberSplitOverTwoPieces) {
    for (const bool asJson : {false, true}) {
        SCOPED_TRACE(asJson ? "json" : "plain");
        const Result r = WatchDecode(asJson, [&] {
            for (const card::test::SplitCase& c : card::test::kSplitCases) {
                // Two pieces per case, each one waited out, so every case makes two cards.
                Send(c.pieces[0], c.name);
                Send(c.pieces[1], c.name);
            }
        });
        ASSERT_EQ(r.rc, kExitOk) << r.err;
        // What each card showed.
        std::vector<std::vector<std::string>> cards;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            // In the plain view a header line starts a card; indented field lines give the value
            // after ': ', and other lines are kept whole.
            if (asJson) {
                const json j = json::parse(line);
                cards.emplace_back();
                CollectStrings(j["text"], cards.back());
                CollectStrings(j["decoded"], cards.back());
            } else if (line.rfind("<- ", 0) == 0) {
                cards.emplace_back();
            } else if (!cards.empty()) {
                const std::size_t colon = line.find(": ");
                cards.back().push_back(line.rfind("    ", 0) == 0 && colon != std::string::npos
                                           ? line.substr(colon + 2)
                                           : line);
            }
        }
        const std::size_t n = std::size(card::test::kSplitCases);
        // Two cards per case, in the order they were sent.
        ASSERT_EQ(cards.size(), 2 * n) << r.out;
        for (std::size_t i = 0; i < n; ++i) {
            const card::test::SplitCase& c = card::test::kSplitCases[i];
            // No string of the first piece's card, joined with one from the second's, may spell
            // the number.
            EXPECT_FALSE(card::test::Spell(cards[2 * i], cards[2 * i + 1], c.number))
                << c.name << "\n"
                << r.out;
            if (asJson) {
                // In JSON each card's first string is its text, which must match the case's shown
                // piece made JSON-safe.
                EXPECT_EQ(cards[2 * i][0], ToJsonSafe(c.shown[0])) << c.name;
                EXPECT_EQ(cards[2 * i + 1][0], ToJsonSafe(c.shown[1])) << c.name;
            }
        }
    }
}

// Output nobody reads while the reader floods the line: what waits for the tool is
// bounded, the rest dropped, counted and reported once the output moves again.
TEST_F(CliLinkTest, AFloodWhileTheOutputIsStalledIsBoundedAndReported) {
    m_pty->SetLineShape({});  // as fast as the terminal takes it
    // A stream buffer whose every write blocks until Release, so the tool's output stalls at its
    // first write; Blocked says a write has got that far.
    class Stalled : public std::streambuf {
      public:
        void Release() {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_released = true;
            m_cv.notify_all();
        }
        bool Blocked() {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_blocked;
        }

      protected:
        std::streamsize xsputn(const char*, std::streamsize n) override {
            Wait();
            return n;
        }
        int_type overflow(int_type ch) override {
            Wait();
            return traits_type::not_eof(ch);
        }

      private:
        void Wait() {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_blocked = true;
            // m_blocked is set before waiting, so once it is true the tool is stuck in its output.
            m_cv.wait(lock, [&] { return m_released; });
        }
        std::mutex m_mutex;
        std::condition_variable m_cv;
        bool m_released = false;
        bool m_blocked = false;
    } stalled;
    // Only stdout stalls; err is an ordinary string stream that the test reads at the end.
    std::ostream out(&stalled);
    std::ostringstream err;
    int rc = -1;
    std::thread tool([&] {
        // Run directly, with the stalled stream as stdout.
        rc = cli::Run({"--port", m_pty->SlavePath(), "watch"}, out, err, m_env);
    });
    AwaitFirstCommand(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    const std::string card(1000, '7');
    // Three times SerialTransport::kMaxQueued bytes, sent as 1000-byte cards: far more than may
    // wait for the stuck output.
    const std::size_t total = 3 * SerialTransport::kMaxQueued;
    for (std::size_t sent = 0; sent < total; sent += card.size()) {
        WithModel([&](sim::ReaderModel& m) { m.Swipe(card, false); });
        // Holds back the swipes whenever the simulator has more than 65536 bytes pending, so the
        // flood goes out as fast as the line takes it without piling up in the simulator.
        while (m_pty->PendingBytes() > 65536) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Waits until everything has been sent and the tool is stuck writing.
    while (m_pty->PendingBytes() > 0 || !stalled.Blocked()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the last bytes read
    // The stop is set before the release, so once its write returns the tool ends rather than
    // going on.
    m_stop = true;
    stalled.Release();
    tool.join();
    // Dropped bytes make the run a failure, and stderr reports them.
    EXPECT_EQ(rc, kExitFailed);
    EXPECT_NE(err.str().find("bytes from the reader were dropped"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace tarvik::cli
