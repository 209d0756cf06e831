#include "logic/card_text_routing.h"

#include <climits>
#include <utility>

#include "link/hid_link.h"
#include "logic/control_ids.h"
#include "logic/swipe_test_session.h"
#include "protocol/host_rules.h"
#include "protocol/receiver.h"

namespace tarvik {

namespace {

constexpr char kBlankLine[] = "\r\n\r\n";
// Room for text in the card-text buffer; the last byte stays zero.
constexpr int kCardTextRoom = static_cast<int>(kCardTextSize) - 1;

}  // namespace

CardTextRouting::CardTextRouting(Controls& controls, Hooks hooks)
    : m_controls(controls), m_hooks(std::move(hooks)) {}

// Card text may hold any byte: the splitter takes a frame out of it only when the frame
// is whole and valid. Serial text collects into one block until the line goes quiet
// (TIMER_CARD_TEXT), so a heartbeat answer inside a swipe does not cut it in two.
void CardTextRouting::SerialByte(std::uint8_t byte) {
    m_log.fromReport = false;
    m_splitter.FeedSerial(&byte, 1);
    KeepCardTextTicking();
}

void CardTextRouting::OnCardText(const std::uint8_t* bytes, std::size_t size) {
    if (m_hooks.onCardText) {
        m_hooks.onCardText();
    }
    // A swipe under way when the test starts is not judged: its start is lost to it.
    if (!m_log.swipeOpen) {
        m_log.swipeOpen = true;
        m_log.swipeTested = m_swipeTest != nullptr && m_swipeTest->Running();
    }
    if (m_log.swipeTested && m_swipeTest != nullptr) {
        m_swipeTest->Feed(bytes, size, m_log.readAt);
    }
    if (m_log.fromReport) {
        m_log.reportText = true;
    }
    for (std::size_t i = 0; i < size; ++i) {
        // A swipe longer than the buffer is shown in pieces rather than cut.
        if (m_log.textLen >= kCardTextRoom) {
            if (m_log.fromReport) {
                ShowUsbCardText();
            } else {
                FlushCardText();
            }
        }
        m_log.text[static_cast<std::size_t>(m_log.textLen)] = bytes[i];
        ++m_log.textLen;
    }
}

void CardTextRouting::OnFrame(const std::uint8_t*, std::size_t) {
    if (!m_log.textMode) {
        LeaveCardText();
    } else if (m_log.fromReport && (m_log.reportText || m_log.textLen > 0)) {
        // The report's text before the frame is shown before the frame is acted on.
        ShowUsbCardText();
    }
    if (m_hooks.onFrame) {
        m_hooks.onFrame();
    }
}

void CardTextRouting::OnDropped(const std::uint8_t*, std::size_t) {
    // Zero padding of a report taken as text ends nothing.
    if (!m_log.textMode) {
        LeaveCardText();
    }
}

void CardTextRouting::LeaveCardText() {
    EndSwipeTest();
    ShowWhatWaits();
}

void CardTextRouting::ShowWhatWaits() {
    if (!m_log.fromReport) {
        if (m_log.textLen > 0) {
            FlushCardText();
        }
        return;
    }
    if (m_log.reportText || m_log.textLen > 0) {
        ShowUsbCardText();
    }
    if (m_log.reportCount > 0) {
        m_controls.AppendText(IDC_DATA_DISPLAY, kBlankLine);
        m_log.reportCount = 0;
    }
}

// Runs while card text, an open USB block or an undecided frame begun in card text
// waits. A tick with no byte since the one before ends them.
void CardTextRouting::Tick() {
    if (m_splitter.Tick()) {
        EndCardText();
    } else {
        KeepCardTextTicking();
    }
}

void CardTextRouting::EndCardText() {
    m_splitter.Decide();
    EndSwipeTest();
    ShowWhatWaits();
    KeepCardTextTicking();
}

void CardTextRouting::KeepCardTextTicking() {
    const bool waiting = m_log.textLen > 0 || m_log.reportCount > 0 || m_splitter.HoldingText();
    if (waiting != m_log.ticking) {
        if (waiting) {
            m_controls.StartTimer(TIMER_CARD_TEXT, kCardTextTickMs);
        } else {
            m_controls.StopTimer(TIMER_CARD_TEXT);
        }
        m_log.ticking = waiting;
    }
}

void CardTextRouting::StartCardBlock() {
    ++m_log.swipeCount;
    if (m_log.swipeCount > kMaxSwipeBlocks) {
        m_controls.SetText(IDC_DATA_DISPLAY, "");
        m_log.swipeCount = 1;
        CardDisplayCleared();
    }
}

// Every byte collected: a zero byte in serial text ends nothing (the display shows it
// escaped). A report's text already ends at its first zero byte.
std::string CardTextRouting::CollectedText() const {
    return std::string(reinterpret_cast<const char*>(m_log.text.data()),
                       static_cast<std::size_t>(m_log.textLen));
}

void CardTextRouting::ClearCardText() {
    m_log.text.fill(0);
    m_log.textLen = 0;
}

void CardTextRouting::FlushCardText() {
    StartCardBlock();
    const std::string text = CollectedText();
    m_controls.AppendText(IDC_DATA_DISPLAY,
                          SwipeSeparator(m_log.swipeCount) + kBlankLine + text + kBlankLine);
    ClearCardText();
    CardTextShown(m_log.swipeCount, false, text);
}

// A report is split as the serial stream is, and its text is shown at once: text
// runs to the report's first zero byte (padding after it is no text), a report
// taken as text is shown even when it holds none, and reports in a row form one block
// until the line goes quiet or an answer is awaited.
void CardTextRouting::HidReport(const std::uint8_t* report) {
    // Serial text still waiting when the link changed is shown with the report's.
    m_log.fromReport = true;
    m_log.reportText = false;
    m_splitter.FeedReport(report, kHidPayloadSize);
    if (m_log.reportText || m_log.textLen > 0) {
        ShowUsbCardText();
    }
    m_log.reportText = false;
    KeepCardTextTicking();
}

// Text reports in a row form one block under one separator.
void CardTextRouting::ShowUsbCardText() {
    const bool opens = m_log.reportCount == 0;
    if (opens) {
        StartCardBlock();
        m_controls.AppendText(IDC_DATA_DISPLAY, SwipeSeparator(m_log.swipeCount) + kBlankLine);
    }
    const std::string text = CollectedText();
    m_controls.AppendText(IDC_DATA_DISPLAY, text);
    ClearCardText();
    m_log.reportText = false;
    if (m_log.reportCount < INT_MAX) {
        ++m_log.reportCount;
    }
    CardTextShown(m_log.swipeCount, !opens, text);
}

void CardTextRouting::ShowFramedCardData() {
    // A full data area has no terminating zero: the text is bounded by the
    // frame's own length instead.
    const ResponseRecord& r = m_splitter.Parser().Record();
    const std::string text = CardText(r.data, r.DataSize());
    m_controls.AppendText(IDC_DATA_DISPLAY, text);
    m_controls.AppendText(IDC_DATA_DISPLAY, kBlankLine);
    CardTextShown(0, false, text);
    // A framed swipe is whole in its frame.
    EndSwipeTest();
    if (m_swipeTest != nullptr && m_swipeTest->Running()) {
        m_swipeTest->Feed(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                          m_log.readAt);
        m_swipeTest->EndSwipe();
    }
}

void CardTextRouting::OnClear() {
    m_log.swipeCount = 0;
    m_controls.SetText(IDC_DATA_DISPLAY, "");
    CardDisplayCleared();
}

// A swipe ends for the test where a block of card text ends for the display: the line
// went quiet, or an answer is awaited.
void CardTextRouting::EndSwipeTest() {
    if (m_log.swipeTested && m_swipeTest != nullptr) {
        m_swipeTest->EndSwipe();
    } else if (m_log.swipeOpen && m_swipeTest != nullptr) {
        // Under way when the test started: its start is lost to it.
        m_swipeTest->SkipSwipe();
    }
    m_log.swipeOpen = false;
    m_log.swipeTested = false;
}

void CardTextRouting::CardTextShown(int block, bool continued, const std::string& text) {
    if (m_observer != nullptr) {
        m_observer->CardTextShown(block, continued, text);
    }
}

void CardTextRouting::CardDisplayCleared() {
    if (m_observer != nullptr) {
        m_observer->CardDisplayCleared();
    }
}

}  // namespace tarvik
