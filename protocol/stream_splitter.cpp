#include "stream_splitter.h"

#include "frames.h"

namespace tarvik {

void StreamSplitter::FeedSerial(const std::uint8_t* bytes, std::size_t size) {
    if (m_tap != nullptr) {
        m_tap->Fed(bytes, size);
    }
    m_fed = m_fed || size > 0;
    for (std::size_t i = 0; i < size; ++i) {
        Step(bytes[i], m_owner.CardTextMode() ? kText : 0);
        Drain();
    }
    EndRun();
}

void StreamSplitter::FeedReport(const std::uint8_t* report, std::size_t size) {
    if (m_tap != nullptr) {
        m_tap->Fed(report, size);
    }
    if (size == 0) {
        return;
    }
    m_fed = true;
    // A report taken as text is shown even when it holds none.
    if (m_held.empty() && report[0] != kHeader1 && m_owner.CardTextMode()) {
        m_owner.OnCardText(report, 0);
    }
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t flags =
            (m_owner.CardTextMode() ? kText : 0) | kReport | (i == 0 ? kReportStart : 0);
        Step(report[i], static_cast<std::uint8_t>(flags));
        Drain();
    }
    EndRun();
}

bool StreamSplitter::Tick() {
    const bool quiet = !m_fed;
    m_fed = false;
    if (quiet) {
        Decide();
    }
    return quiet;
}

void StreamSplitter::Decide() {
    if (m_held.empty()) {
        return;
    }
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> flags;
    TakeCandidate(bytes, flags);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        GiveBack(bytes[i], flags[i]);
    }
    EndRun();
}

bool StreamSplitter::HoldingText() const {
    for (std::uint8_t flags : m_heldFlags) {
        if ((flags & kText) != 0) {
            return true;
        }
    }
    return false;
}

void StreamSplitter::Reset() {
    Decide();
    m_parser = FrameParser();
    m_textEnded = false;
    m_fed = false;
}

void StreamSplitter::Step(std::uint8_t byte, std::uint8_t flags) {
    if ((flags & kReportStart) != 0) {
        m_textEnded = false;
    }
    if (!m_held.empty()) {
        Continue(byte, flags);
        return;
    }
    if (byte != kHeader1) {
        GiveBack(byte, flags);
        return;
    }
    // The parser is idle whenever no candidate is held.
    m_parser.FeedByte(byte);
    m_held.push_back(byte);
    m_heldFlags.push_back(static_cast<std::uint8_t>(flags | (m_textEnded ? kTextEnded : 0)));
}

void StreamSplitter::Continue(std::uint8_t byte, std::uint8_t flags) {
    m_held.push_back(byte);
    m_heldFlags.push_back(flags);
    const ParseState before = m_parser.State();
    m_parser.FeedByte(byte);
    const ParseState after = m_parser.State();
    if (before == PARSE_END && after == PARSE_IDLE && m_parser.Record().complete == 1) {
        EndRun();
        std::vector<std::uint8_t> frame;
        frame.swap(m_held);
        m_heldFlags.clear();
        // Text after a frame in a report runs to its own first zero byte.
        m_textEnded = false;
        if (m_tap != nullptr) {
            m_tap->Split(Tap::Part::Frame, frame.data(), frame.size());
        }
        m_owner.OnFrame(frame.data(), frame.size());
        return;
    }
    // A second 0xAA where 0xBB belongs leaves the parser waiting for 0xBB again: for
    // the splitter the first candidate failed and the second has begun.
    const bool restarted = before == PARSE_SYNC && byte == kHeader1;
    if (after == PARSE_IDLE || restarted || m_held.size() > kMaxCandidate) {
        Reject();
    }
}

void StreamSplitter::TakeCandidate(std::vector<std::uint8_t>& bytes,
                                   std::vector<std::uint8_t>& flags) {
    m_parser.Abandon();
    bytes.swap(m_held);
    flags.swap(m_heldFlags);
    m_textEnded = (flags[0] & kTextEnded) != 0;
}

void StreamSplitter::Reject() {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> flags;
    TakeCandidate(bytes, flags);
    GiveBack(bytes[0], flags[0]);
    // Looked at again from the byte after the first 0xAA, before anything newer.
    for (std::size_t i = bytes.size(); i-- > 1;) {
        m_again.emplace_back(bytes[i], flags[i]);
    }
}

void StreamSplitter::Drain() {
    while (!m_again.empty()) {
        const auto [byte, flags] = m_again.back();
        m_again.pop_back();
        Step(byte, static_cast<std::uint8_t>(flags & ~kTextEnded));
    }
}

void StreamSplitter::GiveBack(std::uint8_t byte, std::uint8_t flags) {
    if ((flags & kReportStart) != 0) {
        m_textEnded = false;
    }
    if ((flags & kText) == 0 || m_textEnded) {
        Emit(Run::Dropped, byte);
        return;
    }
    if (byte == 0 && (flags & kReport) != 0) {
        m_textEnded = true;
        Emit(Run::Dropped, byte);
        return;
    }
    Emit(Run::Text, byte);
}

void StreamSplitter::Emit(Run run, std::uint8_t byte) {
    if (run != m_run) {
        EndRun();
        m_run = run;
    }
    m_runBytes.push_back(byte);
}

void StreamSplitter::EndRun() {
    if (m_runBytes.empty()) {
        m_run = Run::None;
        return;
    }
    // Taken out first: the owner may feed or tick again from its handler.
    std::vector<std::uint8_t> bytes;
    bytes.swap(m_runBytes);
    const Run run = m_run;
    m_run = Run::None;
    if (m_tap != nullptr) {
        m_tap->Split(run == Run::Text ? Tap::Part::Text : Tap::Part::Dropped, bytes.data(),
                     bytes.size());
    }
    if (run == Run::Text) {
        m_owner.OnCardText(bytes.data(), bytes.size());
    } else {
        m_owner.OnDropped(bytes.data(), bytes.size());
    }
    if (m_runBytes.empty()) {
        bytes.clear();
        m_runBytes.swap(bytes);  // keeps the allocation
    }
}

}  // namespace tarvik
