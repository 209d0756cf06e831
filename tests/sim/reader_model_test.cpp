/*
 * Tests ReaderModel directly, without a terminal. The fixture installs a sink that collects every
 * output write, feeds host bytes through Receive or ReceiveReport, and parses the collected output
 * back into response records with test::Frames. Frames in both directions run AA BB, a two-byte
 * length, an address, a two-byte command, data, an XOR checksum, and the AB end marker. A 0xAA
 * inside the length or data is followed by an escape 00. The cases cover settings and their
 * acknowledgements, NAK and silence modes, ASCII commands between frames, recovery from broken
 * input, HID reports, output splitting, and swipe formatting.
 */
#include "sim/reader_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "protocol/affix.h"
#include "protocol/frames.h"
#include "sim_test_util.h"
#include "tests/support/setting_frames.h"

namespace tarvik::sim {
namespace {

using test::Bytes;
using test::Hex;

class Model : public ::testing::Test {
  protected:
    void SetUp() override {
        // chunks keeps the boundaries of each write so split tests can check their sizes; out
        // keeps the joined stream that Answers parses.
        model.SetSink([this](const std::uint8_t* b, std::size_t n) {
            chunks.emplace_back(b, b + n);
            out.insert(out.end(), b, b + n);
        });
    }

    // The host's frame, one byte at a time, as the serial link delivers it.
    template <typename F>
    void SendByteWise(const F& frame) {
        // One call per byte makes the model's parser carry its state across calls, as it must on a
        // serial link.
        for (std::uint8_t b : frame) {
            model.Receive(&b, 1);
        }
    }
    template <typename F>
    void Send(const F& frame) {
        const auto v = Bytes(frame);
        model.Receive(v.data(), v.size());
    }
    // The whole of out is parsed from scratch on each call; raw swipe text and garbage bytes yield
    // no records.
    std::vector<ResponseRecord> Answers() {
        test::Frames f;
        f.Feed(out);
        return f.records;
    }
    void Clear() {
        out.clear();
        chunks.clear();
    }

    ReaderModel model;
    std::vector<std::uint8_t> out;
    std::vector<std::vector<std::uint8_t>> chunks;
};

AffixBlock Block(const std::array<std::string_view, 6>& texts, const std::array<bool, 3>& enter) {
    const DeviceFrame f = BuildAffixFrame(texts, enter);
    AffixBlock block;
    // The block starts after 7 header bytes (AA BB, two length bytes, address, two command bytes),
    // so this copies the block as the model stores it.
    std::copy(f.begin() + 7, f.begin() + 7 + kAffixBlockSize, block.begin());
    return block;
}

TEST_F(Model, ReadConfigAnswersTheWholeConfigurationWithEscapes) {
    // An operator-typed 0xAA in an affix travels unescaped to the reader and escaped back.
    SendByteWise(BuildAffixFrame({"\xAA\xBB", "", "", "\\ETX", "", ""}, {false, true, false}));
    // Each setting differs from the defaults, so the read-config answer shows that every one was
    // applied.
    SendByteWise(CardFormatFrame(CardFormat::Aamva));
    SendByteWise(BuzzerFrame(false));
    SendByteWise(TracksFrame(1, 0, 1));
    SendByteWise(SwipeEnterFrame(true));
    // Clear drops the five acknowledgements, so out holds only the read-config answer.
    Clear();

    SendByteWise(ReadConfigFrame());

    // 159 bytes plus one escape for the 0xAA data byte.
    ASSERT_EQ(out.size(), 160u);
    // The 0xAA inside the affix data goes out followed by the escape 00, before the 0xBB that
    // comes after it.
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 13, out.begin() + 17), Hex("02 AA 00 BB"));
    const auto answers = Answers();
    ASSERT_EQ(answers.size(), 1u);
    const ResponseRecord& r = answers[0];
    EXPECT_EQ(r.command, CMD_READ_CONFIG);
    EXPECT_EQ(r.length, 155);
    ASSERT_EQ(r.dataLength, config::kDataLength);
    EXPECT_EQ(r.data[config::kCardFormat], 1);
    EXPECT_EQ(r.data[config::kBuzzer], 0);
    EXPECT_EQ(r.data[config::kTrack1], 1);
    EXPECT_EQ(r.data[config::kTrack2], 0);
    EXPECT_EQ(r.data[config::kTrack3], 1);
    EXPECT_EQ(r.data[config::kSwipeEnter], 1);
    const std::uint8_t* block = r.data + config::kAffixBlock;
    EXPECT_EQ(DecodeAffixField(block, false).text, "\xAA\xBB");
    // Fields sit kAffixFieldSize apart; index 3 is the track-2 suffix, whose enter flag comes from
    // the second enter entry, true here, and "\\ETX" stays literal text in the block.
    const DecodedAffix t2suffix = DecodeAffixField(block + 3 * kAffixFieldSize, true);
    EXPECT_EQ(t2suffix.text, "\\ETX");
    EXPECT_EQ(t2suffix.enter, EnterState::On);
}

TEST_F(Model, ReaderFramesEscapeLengthAndDataButNeverChecksumOrEndMarker) {
    struct Case {
        const char* name;
        std::string card;
        std::vector<std::uint8_t> head;  // expected first bytes, or the whole frame
        std::size_t dataLength;
    };
    const Case cases[] = {
        // 01 ^ 00 ^ 09 ^ A2 = AA: the checksum goes out as the single byte AA.
        {"checksum AA", "\xA2", Hex("AA BB 00 06 01 00 09 A2 AA AB"), 1},
        // 165 data bytes make L = 0xAA.
        {"length AA", std::string(165, 'x'), Hex("AA BB 00 AA 00 01 00 09 78"), 165},
        {"data AA", "a\xAA", Hex("AA BB 00 07 01 00 09 61 AA 00 C3 AB"), 2},
    };
    // The checksum covers unescaped bytes and is never escaped, e.g. for "a\xAA" the checksum is
    // 01^00^09^61^AA = C3, and a checksum of AA is followed directly by the AB end marker.
    for (const auto& c : cases) {
        Clear();
        model.Swipe(c.card, true);
        ASSERT_GE(out.size(), c.head.size()) << c.name;
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + c.head.size()), c.head)
            << c.name;
        const auto answers = Answers();
        ASSERT_EQ(answers.size(), 1u) << c.name;
        EXPECT_EQ(answers[0].command, CMD_CARD_DATA) << c.name;
        EXPECT_EQ(answers[0].dataLength, c.dataLength) << c.name;
        // Answers unescapes the data, so it must equal the card text byte for byte.
        EXPECT_EQ(std::string(answers[0].data, answers[0].data + answers[0].dataLength), c.card)
            << c.name;
    }
}

struct SettingCase {
    const char* name;
    DeviceFrame frame;
    std::uint8_t code;
    // effect is applied to a copy of the defaults to build the configuration an accepted command
    // should leave.
    std::function<void(ReaderConfig&)> effect;  // what an accepted command changes
};

std::vector<SettingCase> SettingCases() {
    return {
        {"format", CardFormatFrame(CardFormat::Cadmv), CMD_SET_CARD_FORMAT,
         [](ReaderConfig& c) { c.cardFormat = 2; }},
        {"buzzer", BuzzerFrame(false), CMD_SET_BUZZER, [](ReaderConfig& c) { c.buzzer = 0; }},
        {"tracks", TracksFrame(0, 1, 0), CMD_SET_TRACKS,
         [](ReaderConfig& c) {
             c.tracks = {0, 1, 0};
         }},
        {"affixes", BuildAffixFrame({"a", "b", "", "\\STX", "", "z"}, {true, false, true}),
         CMD_SET_AFFIXES,
         [](ReaderConfig& c) {
             c.affixes = Block({"a", "b", "", "\\STX", "", "z"}, {true, false, true});
         }},
        {"swipe enter", SwipeEnterFrame(true), CMD_SET_SWIPE_ENTER,
         [](ReaderConfig& c) { c.swipeEnter = 1; }},
    };
}

TEST_F(Model, EachSettingIsAppliedAndAcknowledgedWithItsOwnCode) {
    for (const auto& c : SettingCases()) {
        // Each case starts from the defaults so no earlier setting leaks into the comparison.
        model.SetConfig(ReaderModel::Defaults());
        Clear();
        Send(c.frame);
        ReaderConfig expected = ReaderModel::Defaults();
        c.effect(expected);
        EXPECT_TRUE(model.Config() == expected) << c.name;
        const auto answers = Answers();
        ASSERT_EQ(answers.size(), 1u) << c.name;
        EXPECT_EQ(answers[0].command, c.code) << c.name;
        EXPECT_EQ(answers[0].dataLength, 1) << c.name;
        // An accepted setting is acknowledged with its own command code and one data byte of 0; a
        // refusal sends 1.
        EXPECT_EQ(answers[0].data[0], 0) << c.name;
    }
    Clear();
    Send(BuzzerFrame(true));
    // The acknowledgement has length 06 for one data byte, and checksum 01^00^02^00 = 03.
    EXPECT_EQ(out, Hex("AA BB 00 06 01 00 02 00 03 AB"));
}

TEST_F(Model, RestoreDefaultsResetsEverySettingAndAcknowledges) {
    ReaderConfig odd;
    odd.cardFormat = 2;
    odd.buzzer = 0;
    odd.tracks = {0, 0, 1};
    odd.swipeEnter = 1;
    odd.affixes = Block({"p", "s", "", "", "", ""}, {true, true, true});
    model.SetConfig(odd);
    Send(RestoreDefaultsFrame());
    EXPECT_TRUE(model.Config() == ReaderModel::Defaults());
    // The restore acknowledgement uses command 05, so its checksum is 01^00^05^00 = 04.
    EXPECT_EQ(out, Hex("AA BB 00 06 01 00 05 00 04 AB"));
    // Factory state: ISO, buzzer on, all tracks, no Enter, no affixes.
    const ReaderConfig d = ReaderModel::Defaults();
    EXPECT_EQ(d.cardFormat, 0);
    EXPECT_EQ(d.buzzer, 1);
    EXPECT_EQ(d.tracks, (std::array<std::uint8_t, 3>{1, 1, 1}));
    EXPECT_EQ(d.swipeEnter, 0);
    EXPECT_EQ(d.affixes, AffixBlock{});
}

TEST_F(Model, RefusedSettingsAreNakedAndLeaveTheConfigurationAlone) {
    // With NAK on, every setting frame is answered with data 1 and the configuration stays at the
    // defaults the fixture's model starts with.
    model.SetNak(true);
    for (const auto& c : SettingCases()) {
        Clear();
        Send(c.frame);
        EXPECT_TRUE(model.Config() == ReaderModel::Defaults()) << c.name;
        const auto answers = Answers();
        ASSERT_EQ(answers.size(), 1u) << c.name;
        EXPECT_EQ(answers[0].command, c.code) << c.name;
        EXPECT_EQ(answers[0].data[0], 1) << c.name;
    }
    model.SetNak(false);
    // Values the reader does not know are refused the same way.
    const std::uint8_t format3 = 3;
    const std::uint8_t tracks[] = {1, 2, 1};
    // Card format 3, a track value of 2 and a buzzer command with no data byte each draw a 1 in
    // data[0].
    const DeviceFrame bad[] = {BuildFrame(0, CMD_SET_CARD_FORMAT, &format3, 1),
                               BuildFrame(1, CMD_SET_TRACKS, tracks, 3),
                               BuildFrame(1, CMD_SET_BUZZER, nullptr, 0)};
    for (const auto& f : bad) {
        Clear();
        Send(f);
        const auto answers = Answers();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].data[0], 1);
    }
    EXPECT_TRUE(model.Config() == ReaderModel::Defaults());
}

TEST_F(Model, HeartbeatIsAnsweredDisconnectAndUnknownCommandsAreNot) {
    Send(HeartbeatFrame());
    // The heartbeat answer carries no data: length 05 and checksum 01^00^06 = 07.
    EXPECT_EQ(out, Hex("AA BB 00 05 01 00 06 07 AB"));
    Clear();
    Send(DisconnectFrame());
    Send(BuildFrame(1, 8, nullptr, 0));
    Send(Hex("AA BB 00 05 01 01 06 06 AB"));  // high command byte set
    EXPECT_TRUE(out.empty());
    ASSERT_EQ(model.Commands().size(), 4u);
    EXPECT_EQ(model.Commands()[1].command, CMD_DISCONNECT);
    // The command is read as two bytes, so 01 06 is 0x0106 and gets no heartbeat answer, yet all
    // four frames are recorded.
    EXPECT_EQ(model.Commands()[3].command, 0x0106);
}

TEST_F(Model, SilenceModesDropOnlyTheirMessages) {
    struct Case {
        Silence mode;
        bool config, heartbeat, setting;  // answered?
    };
    const Case cases[] = {
        {Silence::None, true, true, true},
        {Silence::All, false, false, false},
        {Silence::ReadConfig, false, true, true},
        {Silence::Heartbeat, true, false, true},
    };
    for (const auto& c : cases) {
        model.SetSilence(c.mode);
        const std::pair<DeviceFrame, bool> sends[] = {{ReadConfigFrame(), c.config},
                                                      {HeartbeatFrame(), c.heartbeat},
                                                      {BuzzerFrame(true), c.setting}};
        for (const auto& s : sends) {
            Clear();
            Send(s.first);
            // s.first[6] is the low command byte, after AA BB, the two length bytes, the address
            // and the high command byte.
            EXPECT_EQ(Answers().size(), s.second ? 1u : 0u)
                << "mode " << static_cast<int>(c.mode) << " command " << int(s.first[6]);
        }
    }
}

TEST_F(Model, AsciiCommandsBetweenFramesAreRecordedWithoutAnswer) {
    std::vector<std::uint8_t> stream = Bytes(HeartbeatFrame());
    for (const AsciiCommand& a : {BuzzTimeSetupCommand("250"), AlarmCommand("7")}) {
        stream.insert(stream.end(), a.begin(), a.end());
    }
    const auto hb = Bytes(HeartbeatFrame());
    stream.insert(stream.end(), hb.begin(), hb.end());
    SendByteWise(stream);

    EXPECT_EQ(Answers().size(), 2u);
    // The two 9-byte heartbeat answers make 18 bytes, so the ASCII commands produced no output.
    EXPECT_EQ(out.size(), 18u);
    // The model pads the digits to four places: "250" becomes "0250" and "7" becomes "0007".
    EXPECT_EQ(model.BuzzTime(), "0250");
    EXPECT_EQ(model.Alarm(), "0007");
    ASSERT_EQ(model.Commands().size(), 4u);
    EXPECT_TRUE(model.Commands()[1].ascii);
    EXPECT_EQ(model.Commands()[1].text, "BZ01T0250");
    EXPECT_EQ(model.Commands()[2].text, "AZ01T0007");

    // Noise that merely looks like a start, then the real command.
    Send(std::string("BZ0xBZ01TBZ00"));
    // "BZ0x" and "BZ01T" without digits are dropped at the next B, and only "BZ00" is recorded,
    // turning the buzz time off.
    EXPECT_EQ(model.BuzzTime(), "off");
    EXPECT_EQ(model.Commands().back().text, "BZ00");
    EXPECT_EQ(out.size(), 18u);
}

TEST_F(Model, BrokenHostFramesDoNotHideTheNextOne) {
    const std::vector<std::uint8_t> streams[] = {
        Hex("00 41 AA 55"),                 // stray bytes and a false start
        Hex("AA BB 00 05 01 00 06 00 AB"),  // wrong checksum
        Hex("AA BB 00 05 01 00 06 07 00"),  // wrong end marker
        Hex("AA BB 00 06 01 00 02"),        // cut short: the next frame is taken as its tail
        Hex("AA BB 00 02 01"),              // length below 5
        Hex("AA BB FF FF"),                 // absurd length
    };
    for (const auto& s : streams) {
        Clear();
        std::vector<std::uint8_t> stream = s;
        const auto hb = Bytes(HeartbeatFrame());
        stream.insert(stream.end(), hb.begin(), hb.end());
        SendByteWise(stream);
        // Each broken stream must leave exactly one heartbeat answer, so the parser drops the bad
        // bytes and resynchronises on the next frame.
        EXPECT_EQ(out, hb) << "after " << ::testing::PrintToString(s);
    }
}

// Random host bytes rich in 0xAA, 0xBB and 0xAB, each run followed by a quiet stretch
// long enough to end any frame it seemed to start; then a Set Up frame whose data is a
// quarter 0xAA. The reader takes it, and what it sends back parses to the same block.
TEST_F(Model, RandomHostBytesNeitherStopTheReaderNorGarbleItsAnswers) {
    // The fixed seed makes all 300 rounds repeat exactly.
    std::mt19937 rng(20240611);
    auto byte = [&] {
        static const std::uint8_t kFrameish[] = {0xAA, 0xBB, 0x00, 0xAB, 'B', 'Z'};
        const std::uint32_t r = rng();
        // Half the time byte() picks a frame-like byte from kFrameish; otherwise it takes bits 8
        // to 15 of the random word.
        return r % 2 == 0 ? kFrameish[r / 2 % 6] : static_cast<std::uint8_t>(r >> 8);
    };
    for (int round = 0; round < 300; ++round) {
        Clear();
        model.SetGarbage(round % 3 == 0);
        model.SetSplit(round % 4);
        std::vector<std::uint8_t> noise(rng() % 600);
        std::generate(noise.begin(), noise.end(), byte);
        // kBufferSize zeros after the noise push out any frame the noise seemed to start before
        // the Set Up frame arrives.
        noise.resize(noise.size() + FrameParser::kBufferSize, 0x00);
        Send(noise);
        Clear();

        AffixBlock block;
        std::generate(block.begin(), block.end(),
                      [&] { return rng() % 4 == 0 ? std::uint8_t{0xAA} : byte(); });
        std::vector<std::uint8_t> setUp(kAffixFrameSize);
        std::copy(block.begin(), block.end(), setUp.begin() + 7);
        // The Set Up frame is built by hand so the block can hold any bytes; SealFrame completes
        // the frame around the kAffixBlockSize bytes at offset 7.
        SealFrame(setUp.data(), kAffixBlockSize, 0x01, CMD_SET_AFFIXES);
        Send(setUp);
        Send(ReadConfigFrame());

        const auto answers = Answers();
        ASSERT_EQ(answers.size(), 2u) << "round " << round;
        EXPECT_EQ(answers[0].command, CMD_SET_AFFIXES);
        EXPECT_EQ(answers[0].data[0], 0);
        ASSERT_EQ(answers[1].command, CMD_READ_CONFIG);
        // The block read back through read-config must match byte for byte, so escaping on both
        // legs round-trips.
        EXPECT_TRUE(std::equal(block.begin(), block.end(), answers[1].data + config::kAffixBlock))
            << "round " << round;
    }
}

TEST_F(Model, HidReportsIgnoreStaleBytesAfterTheMessage) {
    // A heartbeat report still holding the tail of an earlier read-config frame.
    std::uint8_t report[64] = {};
    const auto stale = Bytes(ReadConfigFrame());
    std::copy(stale.begin(), stale.end(), report + 20);
    const auto hb = Bytes(HeartbeatFrame());
    std::copy(hb.begin(), hb.end(), report);
    model.ReceiveReport(report, sizeof report);
    // Only the heartbeat is answered: the model takes the message length from the header and
    // ignores the stale read-config at offset 20.
    EXPECT_EQ(out, hb);

    // "BZ00" followed by the rest of a heartbeat.
    Clear();
    const auto bz = Bytes(BuzzTimeOffCommand());
    std::copy(bz.begin(), bz.end(), report);
    model.ReceiveReport(report, sizeof report);
    EXPECT_TRUE(out.empty());
    // The report now reads "BZ00" and then the heartbeat's remaining bytes; only the ASCII command
    // counts, and no answer goes out.
    EXPECT_EQ(model.BuzzTime(), "off");

    // The Set Up frame as three reports: 64, 64, and 25 bytes padded with zeros.
    const DeviceFrame setUp = BuildAffixFrame({"a", "", "b", "", "c", ""}, {true, true, true});
    // The loop starts at offsets 0, 64 and 128, and the last report gets the remaining 25 bytes
    // with zero padding.
    for (std::size_t at = 0; at < setUp.size; at += 64) {
        std::uint8_t r[64] = {};
        std::copy(setUp.begin() + at, setUp.begin() + std::min(setUp.size, at + 64), r);
        model.ReceiveReport(r, sizeof r);
    }
    EXPECT_EQ(model.Config().affixes, Block({"a", "", "b", "", "c", ""}, {true, true, true}));
    ASSERT_EQ(Answers().size(), 1u);
    EXPECT_EQ(Answers()[0].command, CMD_SET_AFFIXES);
}

TEST_F(Model, SplitAndGarbageStillCarryWholeFramesToTheHost) {
    model.SetGarbage(true);
    // A split of 0 leaves writes whole, so two or fewer chunks; splits of 1 and 7 cap every chunk
    // at that size and so need more than two.
    for (std::size_t split : {0u, 1u, 7u}) {
        Clear();
        model.SetSplit(split);
        Send(ReadConfigFrame());
        Send(HeartbeatFrame());
        const auto& g = ReaderModel::GarbageBytes();
        // The garbage bytes come first in the output, ahead of the first answer.
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + g.size()), g);
        for (const auto& c : chunks) {
            EXPECT_LE(c.size(), split == 0 ? out.size() : split);
        }
        EXPECT_EQ(chunks.size() > 2, split != 0);
        const auto answers = Answers();
        ASSERT_EQ(answers.size(), 2u) << split;
        EXPECT_EQ(answers[0].command, CMD_READ_CONFIG);
        EXPECT_EQ(answers[1].command, CMD_HEARTBEAT);
    }
}

TEST_F(Model, SwipeAppliesTracksAffixesAndEnter) {
    struct Case {
        const char* name;
        std::array<std::uint8_t, 3> tracks;
        std::array<std::string_view, 6> affixes;
        std::array<bool, 3> enter;
        std::uint8_t swipeEnter;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"as is", {1, 1, 1}, {}, {}, 0, "%B12^X?;34=5?+67?", "%B12^X?;34=5?+67?"},
        {"track 2 off", {1, 0, 1}, {}, {}, 0, "%A?;B?;C?", "%A?;C?"},
        {"all off", {0, 0, 0}, {}, {}, 1, "%A?;B?", ""},
        {"affixes and enter",
         {1, 1, 1},
         {"\\STX", "\\ETX", "<", ">", "", "#"},
         {true, false, true},
         1,
         "%A?;B?;C?",
         "\x02%A?\x03\r\n<;B?>;C?#\r\n\r\n"},
        {"no sentinels is track 1",
         {1, 1, 1},
         {"[", "]", "", "", "", ""},
         {},
         0,
         "HELLO",
         "[HELLO]"},
    };
    // Formatting keeps only the enabled tracks, wraps each in its prefix and suffix, adds "\r\n"
    // after a track whose enter flag is set, and adds a final "\r\n" for swipeEnter. With every
    // track off the result is empty even when swipeEnter is set.
    for (const auto& c : cases) {
        ReaderConfig cfg = ReaderModel::Defaults();
        cfg.tracks = c.tracks;
        cfg.affixes = Block(c.affixes, c.enter);
        cfg.swipeEnter = c.swipeEnter;
        model.SetConfig(cfg);
        // FormatSwipe gives the text, Swipe with false sends exactly that text raw, and Swipe with
        // true wraps it in one CMD_CARD_DATA frame.
        EXPECT_EQ(model.FormatSwipe(c.text), c.expected) << c.name;

        Clear();
        model.Swipe(c.text, false);
        EXPECT_EQ(out, Bytes(std::string(c.expected))) << c.name;
        EXPECT_TRUE(Answers().empty()) << c.name;

        Clear();
        model.Swipe(c.text, true);
        const auto answers = Answers();
        ASSERT_EQ(answers.size(), 1u) << c.name;
        EXPECT_EQ(answers[0].command, CMD_CARD_DATA);
        EXPECT_EQ(std::string(answers[0].data, answers[0].data + answers[0].dataLength), c.expected)
            << c.name;
    }
}

// Prefixes, suffixes and card text carry any byte, 0xAA and AA BB included, and a
// heartbeat answered during a swipe goes out between its bytes.
TEST_F(Model, AffixesAndCardTextCarryAaAndAnAnswerCanFallInsideASwipe) {
    Send(BuildAffixFrame({"", "\xAA\xBB", "\xD4\xAA\xBB\xAA", "", "", ""}, {false, false, false}));
    Clear();
    const std::string card = "%B41\xAA?;4111?";
    const std::string carried = "%B41\xAA?\xAA\xBB\xD4\xAA\xBB\xAA;4111?";
    // Affix bytes are copied as they are: the track-1 suffix AA BB and the track-2 prefix D4 AA BB
    // AA sit between the two tracks.
    EXPECT_EQ(model.FormatSwipe(card), carried);
    model.Swipe(card, false);
    EXPECT_EQ(out, Bytes(carried));

    Clear();
    // The heartbeat answer is expected after the first 10 bytes of the raw swipe, with the
    // remaining bytes following it unchanged.
    model.SwipeAnsweringHeartbeat(card, 10);
    std::vector<std::uint8_t> expected(carried.begin(), carried.begin() + 10);
    const std::vector<std::uint8_t> answer = Hex("AA BB 00 05 01 00 06 07 AB");
    expected.insert(expected.end(), answer.begin(), answer.end());
    expected.insert(expected.end(), carried.begin() + 10, carried.end());
    EXPECT_EQ(out, expected);
}

TEST_F(Model, FramedSwipeIsCutToTheLongestCardData) {
    model.Swipe(std::string(400, '7'), true);
    const auto answers = Answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].length, 297);
    // 400 characters are cut to kMaxCardData data bytes, and the length field of 297 is that count
    // plus 5.
    EXPECT_EQ(answers[0].dataLength, ReaderModel::kMaxCardData);
}

TEST_F(Model, RecordKeepsRawBytesAndDecodedCommandsUntilCleared) {
    const auto fmt = Bytes(CardFormatFrame(CardFormat::Aamva));
    Send(fmt);
    Send(std::string("BZ00"));
    std::vector<std::uint8_t> raw = fmt;
    raw.insert(raw.end(), {'B', 'Z', '0', '0'});
    // ReceivedBytes holds the raw host bytes, both the frame and the ASCII command, in arrival
    // order.
    EXPECT_EQ(model.ReceivedBytes(), raw);
    ASSERT_EQ(model.Commands().size(), 2u);
    EXPECT_EQ(model.Commands()[0].address, 0x00);
    EXPECT_EQ(model.Commands()[0].command, CMD_SET_CARD_FORMAT);
    EXPECT_EQ(model.Commands()[0].data, Hex("01"));
    // ClearRecord empties both the raw bytes and the decoded command list.
    model.ClearRecord();
    EXPECT_TRUE(model.ReceivedBytes().empty());
    EXPECT_TRUE(model.Commands().empty());
}

}  // namespace
}  // namespace tarvik::sim
