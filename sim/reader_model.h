#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/reader_config.h"
#include "sim/reader_wire.h"
#include "sim/swipe_faults.h"

namespace tarvik::sim {

// What the reader keeps across commands: the same value the host decodes. Only the
// value is shared; the reader's side reads and writes frames on its own (reader_wire.h).
using ReaderConfig = tarvik::ReaderConfig;

// Which host messages go unanswered.
enum class Silence {
    None,
    All,         // nothing is answered
    ReadConfig,  // the read-configuration query (probe, handshake, re-read) only
    Heartbeat,   // heartbeats only
};

// One message the host sent, as the reader understood it.
struct HostCommand {
    bool ascii = false;         // true for "BZ00", "BZ01T....", "AZ01T...."
    std::string text;           // the ASCII command's characters
    std::uint8_t address = 0;   // frames only
    std::uint16_t command = 0;  // frames only: high byte * 256 + code
    std::vector<std::uint8_t> data;
};

// The reader's side of the protocol. Host frames are taken unescaped and
// length-delimited; frames sent back escape 0xAA in length, address, command
// and data. No threads: a front serialises the calls and owns the transport.
class ReaderModel {
  public:
    using Sink = std::function<void(const std::uint8_t*, std::size_t)>;

    // Sent before each answer while garbage is on; it holds an 0xAA that is no frame start.
    static const std::vector<std::uint8_t>& GarbageBytes();
    // Longest data part of a card-data frame.
    static constexpr std::size_t kMaxCardData = 292;
    // Address byte of every frame the reader sends.
    static constexpr std::uint8_t kReaderAddress = 0x01;

    ReaderModel();

    // Where the reader's bytes go. Called once per chunk (see SetSplit).
    void SetSink(Sink sink);

    // Bytes from the host as a stream (serial link): any split.
    void Receive(const std::uint8_t* bytes, std::size_t size);
    void Receive(std::string_view bytes);
    // One 64-byte HID output report (without its ID byte). Once a frame or an ASCII
    // command has completed, the rest of the report is stale and ignored; a frame
    // longer than a report continues in the next one.
    void ReceiveReport(const std::uint8_t* payload, std::size_t size);

    // A card swipe. The text holds up to three tracks, "%...?" (track 1), ";...?"
    // (track 2), ";...?" or "+...?" (track 3); see FormatSwipe. Plain: the bytes as
    // they stand; framed: one card-data frame, data cut to kMaxCardData bytes. A fault
    // plan (SetSwipeFaults) spoils tracks of it before they are sent.
    void Swipe(std::string_view text, bool framed);
    // A plain swipe while a heartbeat is answered: the answer goes out after `at` bytes
    // of what the swipe carries (all of them when fewer), in one stream with them.
    void SwipeAnsweringHeartbeat(std::string_view text, std::size_t at);
    // The bytes a swipe of this text carries under the current configuration:
    // the text is cut after each '?'; a piece starting with '%' is track 1, '+'
    // track 3, ';' track 2 (track 3 once track 2 is taken), anything else the track
    // after the last one seen. Disabled tracks are left out; each enabled track is
    // wrapped in its prefix and suffix value bytes (zero bytes are padding and left
    // out; a suffix with Enter ends in CR LF); with swipe-data Enter on, CR LF ends it.
    std::string FormatSwipe(std::string_view text) const;

    // Configuration. The factory settings: ISO, buzzer on, all tracks, no Enter, no
    // prefixes or suffixes.
    static ReaderConfig Defaults();
    const ReaderConfig& Config() const { return m_config; }
    void SetConfig(const ReaderConfig& config) { m_config = config; }
    // "off" after "BZ00", the four digits after "BZ01T....", "" before either.
    const std::string& BuzzTime() const { return m_buzzTime; }
    // The four digits of the last "AZ01T....", "" before one.
    const std::string& Alarm() const { return m_alarm; }
    // One line per setting, for people: no card data.
    std::string Describe() const;

    // Misbehaviour.
    void SetNak(bool on) { m_nak = on; }  // settings answered with failure, not applied
    // A restore of the factory settings acknowledged as done, the settings kept.
    void SetLyingReset(bool on) { m_lyingReset = on; }
    // The line hands the host back what it sends (a half-duplex adapter) before the
    // reader's answers: serial bytes only.
    void SetEcho(bool on) { m_echo = on; }
    void SetSilence(Silence s) { m_silence = s; }
    void SetGarbage(bool on) { m_garbage = on; }
    // Bad swipes: tracks lost, cut short or misread, as the plan says. Setting a plan
    // starts its count and its random sequence afresh.
    void SetSwipeFaults(const SwipeFaultPlan& plan) { m_spoiler.SetPlan(plan); }
    const SwipeFaultPlan& SwipeFaults() const { return m_spoiler.Plan(); }
    const SwipeFaultTally& SwipeFaultCounts() const { return m_spoiler.Tally(); }
    // Chunk size of what is sent: 0 whole messages, 1 byte by byte.
    void SetSplit(std::size_t chunk) { m_split = chunk; }
    // Pause between chunks; the model does not sleep, a front honours it.
    void SetSendDelayMs(int ms) { m_delayMs = ms < 0 ? 0 : ms; }
    bool Nak() const { return m_nak; }
    Silence SilenceMode() const { return m_silence; }
    bool Garbage() const { return m_garbage; }
    std::size_t Split() const { return m_split; }
    int SendDelayMs() const { return m_delayMs; }

    // What the host sent: every raw byte and the messages decoded from them. A long
    // run keeps the most recent ones only: the older half goes at these sizes.
    static constexpr std::size_t kRecordedBytes = std::size_t{1} << 20;
    static constexpr std::size_t kRecordedCommands = std::size_t{1} << 16;
    const std::vector<std::uint8_t>& ReceivedBytes() const { return m_received; }
    const std::vector<HostCommand>& Commands() const { return m_commands; }
    void ClearRecord();

  private:
    // Feeds queued bytes to Step; true when stopAtMessage and a message completed.
    bool DrainPending(bool stopAtMessage);
    // One byte of the host stream; true when it completed a frame or ASCII command.
    bool Step(std::uint8_t byte);
    // Drops the message being collected and queues its bytes after the first `skip`
    // again, so a start hidden inside a rejected one is found.
    void Resync(std::size_t skip);
    void HandleFrame(const std::vector<std::uint8_t>& frame);
    void AnswerConfig();
    // A settings command: applied and acknowledged, unless misbehaviour says otherwise.
    void HandleSetting(std::uint8_t code, const std::vector<std::uint8_t>& data);
    // False when the data is not a valid value for the setting.
    bool ApplySetting(std::uint8_t code, const std::vector<std::uint8_t>& data);
    void RecordByte(std::uint8_t byte);
    void RecordCommand(HostCommand command);
    void HandleAscii(const std::string& text);
    void Answer(std::uint8_t command, const std::uint8_t* data, std::size_t size);
    void Acknowledge(std::uint8_t command, bool ok);
    void Emit(const std::vector<std::uint8_t>& bytes);
    // The text's tracks as the reader reads them (see FormatSwipe); disabled ones empty.
    std::array<std::string, 3> ReadTracks(std::string_view text) const;
    // The bytes sent for these tracks: affixes and Enter added.
    std::string Assemble(const std::array<std::string, 3>& tracks) const;
    // FormatSwipe with the fault plan applied.
    std::string SpoiledSwipe(std::string_view text);

    ReaderConfig m_config;
    std::string m_buzzTime;
    std::string m_alarm;

    bool m_nak = false;
    bool m_lyingReset = false;
    bool m_echo = false;
    Silence m_silence = Silence::None;
    bool m_garbage = false;
    std::size_t m_split = 0;
    int m_delayMs = 0;
    SwipeSpoiler m_spoiler;

    Sink m_sink;
    std::vector<std::uint8_t> m_received;
    std::vector<HostCommand> m_commands;

    // Host frame being collected, from its first header byte on.
    std::vector<std::uint8_t> m_frame;
    std::string m_ascii;  // ASCII command being matched
    std::deque<std::uint8_t> m_pending;
};

}  // namespace tarvik::sim
