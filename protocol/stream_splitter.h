#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame_parser.h"

namespace tarvik {

// Splits what the reader sends into card text and frames; the window and tarvikctl
// both use it. Card text may hold any byte, 0xAA included (it is common in GB18030
// and UTF-8 text): a 0xAA only opens a candidate, held back until the parser takes it
// as a whole valid frame (header, a length within its limits, checksum, end marker)
// or rejects it. A rejected candidate gives its bytes back in order, and the search
// starts again at the byte after its first 0xAA, so a frame that began inside it is
// still found. While the owner's card-text mode is off (an answer is awaited), what is
// no frame is dropped, as the parser always did.
class StreamSplitter {
  public:
    // What the splitter hands on, in the order the bytes came.
    class Owner {
      public:
        virtual ~Owner() = default;
        // Whether bytes that are no frame are card text now; asked byte by byte, so a
        // frame handler may switch it.
        virtual bool CardTextMode() const = 0;
        // Card text. A report taken as text calls this at its start with size 0 when it
        // holds no text before its first zero byte.
        virtual void OnCardText(const std::uint8_t* bytes, std::size_t size) = 0;
        // A whole valid frame, as it came; the parser's record holds it, complete set.
        virtual void OnFrame(const std::uint8_t* raw, std::size_t size) = 0;
        // Neither: noise while an answer is awaited, the zero padding of a report.
        virtual void OnDropped(const std::uint8_t* bytes, std::size_t size) = 0;
    };

    // Sees every byte fed and what became of it (checks that nothing is lost or made up).
    class Tap {
      public:
        enum class Part { Text, Frame, Dropped };
        virtual ~Tap() = default;
        virtual void Fed(const std::uint8_t* bytes, std::size_t size) = 0;
        virtual void Split(Part part, const std::uint8_t* bytes, std::size_t size) = 0;
    };

    // A candidate longer than this on the wire is no frame a reader sends (the longest,
    // every value escaped, is 598 bytes); it is rejected rather than held on.
    static constexpr std::size_t kMaxCandidate = 1024;

    explicit StreamSplitter(Owner& owner) : m_owner(owner) {}
    StreamSplitter(const StreamSplitter&) = delete;
    StreamSplitter& operator=(const StreamSplitter&) = delete;

    // Bytes of the serial stream, any split.
    void FeedSerial(const std::uint8_t* bytes, std::size_t size);
    // One input report's payload. Its card text ends at its first zero byte; what follows
    // up to a frame is padding. A frame may run on into the next report.
    void FeedReport(const std::uint8_t* report, std::size_t size);

    // For a steady timer of the owner's. True when no byte came since the last call; a
    // candidate still undecided then gives its bytes back, so card text waits for a
    // candidate at most two periods after the line went quiet.
    bool Tick();
    // The candidate is no frame: its bytes go back now.
    void Decide();
    // A candidate waits for more bytes.
    bool Holding() const { return !m_held.empty(); }
    // ... and some of them came as card text: they must not wait long.
    bool HoldingText() const;
    // A new link: what the old one left undecided goes back, the parser starts afresh.
    void Reset();

    FrameParser& Parser() { return m_parser; }
    const FrameParser& Parser() const { return m_parser; }
    void SetTap(Tap* tap) { m_tap = tap; }

  private:
    // How a byte came.
    enum Flag : std::uint8_t {
        kText = 1,         // while card-text mode was on
        kReport = 2,       // in a report
        kReportStart = 4,  // the first byte of its report
        kTextEnded = 8,    // (a candidate's first byte) after the zero that ends a report's text
    };
    enum class Run { None, Text, Dropped };

    void Step(std::uint8_t byte, std::uint8_t flags);
    void Continue(std::uint8_t byte, std::uint8_t flags);
    // The held candidate's bytes and flags, the parser back at rest.
    void TakeCandidate(std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& flags);
    void Reject();
    // A byte that is no part of a frame: text or dropped, by how it came.
    void GiveBack(std::uint8_t byte, std::uint8_t flags);
    void Drain();
    void Emit(Run run, std::uint8_t byte);
    void EndRun();

    Owner& m_owner;
    Tap* m_tap = nullptr;
    FrameParser m_parser;
    // The candidate: its bytes from the 0xAA on, and how each came.
    std::vector<std::uint8_t> m_held;
    std::vector<std::uint8_t> m_heldFlags;
    // Bytes of a rejected candidate still to be looked at again, the next one last.
    std::vector<std::pair<std::uint8_t, std::uint8_t>> m_again;
    bool m_textEnded = false;  // the current report's text has ended at a zero byte
    bool m_fed = false;        // a byte came since the last tick
    Run m_run = Run::None;
    std::vector<std::uint8_t> m_runBytes;
};

}  // namespace tarvik
