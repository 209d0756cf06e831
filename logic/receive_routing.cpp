#include <algorithm>
#include <climits>
#include <cstring>

#include "logic/control_ids.h"
#include "logic/tarvik_dlg.h"
#include "protocol/host_rules.h"
#include "protocol/receiver.h"

namespace tarvik {

namespace {

constexpr char kBlankLine[] = "\r\n\r\n";
// Room for text in the card-text buffer; the last byte stays zero.
constexpr int kCardTextRoom = static_cast<int>(kCardTextSize) - 1;

}  // namespace

void CTarvikDlg::OnSerialBytes(const std::uint8_t* bytes, std::size_t size) {
    const unsigned link = m_probe.linkCount;
    for (std::size_t i = 0; i < size && m_probe.linkCount == link; ++i) {
        OnSerialByte(bytes[i]);
    }
}

// Over the serial link card text collects until the next frame begins; over USB
// each report is shown at once. A frame always begins with 0xAA, which ends the
// text.
void CTarvikDlg::OnSerialByte(std::uint8_t byte) {
    // A byte handed over while the port closes would otherwise complete a
    // connection on a port that is already given up.
    if (m_probe.closing) {
        return;
    }
    if (byte == kHeader1) {
        m_log.textMode = false;
    }
    if (m_log.textMode) {
        m_pending.heartbeatMisses = 0;
        // A swipe longer than the buffer is shown in pieces rather than cut.
        if (m_log.textLen >= kCardTextRoom) {
            FlushCardText();
        }
        m_log.text[static_cast<std::size_t>(m_log.textLen)] = byte;
        ++m_log.textLen;
        return;
    }
    if (m_log.textLen > 0) {
        FlushCardText();
    }
    m_parser.FeedByte(byte);
    HandleResponse();
}

void CTarvikDlg::StartCardBlock() {
    ++m_log.swipeCount;
    if (m_log.swipeCount > kMaxSwipeBlocks) {
        m_controls.SetText(IDC_DATA_DISPLAY, "");
        m_log.swipeCount = 1;
        CardDisplayCleared();
    }
}

std::string CTarvikDlg::CollectedText() const {
    return CardText(m_log.text.data(), kCardTextRoom);
}

void CTarvikDlg::ClearCardText() {
    m_log.text.fill(0);
    m_log.textLen = 0;
}

void CTarvikDlg::FlushCardText() {
    StartCardBlock();
    const std::string text = CollectedText();
    m_controls.AppendText(IDC_DATA_DISPLAY,
                          SwipeSeparator(m_log.swipeCount) + kBlankLine + text + kBlankLine);
    ClearCardText();
    CardTextShown(m_log.swipeCount, false, text);
}

void CTarvikDlg::OnHidReport(const std::uint8_t* report, unsigned linkGeneration) {
    // The report may have waited in the hand-over while its link was closed (switch,
    // removal, Close) or replaced by a new search; it belongs to no link now.
    if (!IsOpenUsbLink(linkGeneration)) {
        return;
    }
    OnHidReport(report);
}

// A report is routed piece by piece. In card-text mode its text runs up to its
// first zero byte, and a 0xAA ends it as on the serial line: a frame begins there
// and the rest goes to the parser. A frame completing inside the report turns the
// bytes after it into card text again, so a reader that streams its output (card
// text and frames sharing a report) loses nothing; zero padding after a frame is no
// text. A report that starts in card-text mode is shown even when it holds no text.
void CTarvikDlg::OnHidReport(const std::uint8_t* report) {
    if (report[0] == kHeader1) {
        m_log.textMode = false;
    }
    std::size_t at = 0;
    while (at < kHidPayloadSize) {
        if (m_log.textMode) {
            const std::uint8_t* begin = report + at;
            const std::uint8_t* frame = std::find(begin, report + kHidPayloadSize, kHeader1);
            const std::uint8_t* end = std::find(begin, frame, std::uint8_t{0});
            const int n = static_cast<int>(end - begin);
            if (at == 0 || n > 0) {
                m_pending.heartbeatMisses = 0;
                // Text left over from the serial link may still wait here: show it
                // first so this text fits whole.
                if (m_log.textLen + n > kCardTextRoom) {
                    ShowUsbCardText();
                }
                std::copy(begin, end, m_log.text.data() + m_log.textLen);
                m_log.textLen += n;
                ShowUsbCardText();
            }
            at = static_cast<std::size_t>(frame - report);
            if (at < kHidPayloadSize) {
                m_log.textMode = false;
            }
            continue;
        }
        if (m_log.reportCount > 0) {
            m_controls.AppendText(IDC_DATA_DISPLAY, kBlankLine);
            m_log.reportCount = 0;
        }
        while (at < kHidPayloadSize && !m_log.textMode) {
            m_parser.FeedByte(report[at++]);
            HandleResponse();
        }
    }
    // Serial text that was still waiting when the link changed.
    if (m_log.textLen > 0) {
        ShowUsbCardText();
    }
}

// Text reports in a row form one block under one separator.
void CTarvikDlg::ShowUsbCardText() {
    const bool opens = m_log.reportCount == 0;
    if (opens) {
        StartCardBlock();
        m_controls.AppendText(IDC_DATA_DISPLAY, SwipeSeparator(m_log.swipeCount) + kBlankLine);
    }
    const std::string text = CollectedText();
    m_controls.AppendText(IDC_DATA_DISPLAY, text);
    ClearCardText();
    if (m_log.reportCount < INT_MAX) {
        ++m_log.reportCount;
    }
    CardTextShown(m_log.swipeCount, !opens, text);
}

void CTarvikDlg::OnClear() {
    m_log.swipeCount = 0;
    m_controls.SetText(IDC_DATA_DISPLAY, "");
    CardDisplayCleared();
}

void CTarvikDlg::CardTextShown(int block, bool continued, const std::string& text) {
    if (m_cardObserver != nullptr) {
        m_cardObserver->CardTextShown(block, continued, text);
    }
}

void CTarvikDlg::CardDisplayCleared() {
    if (m_cardObserver != nullptr) {
        m_cardObserver->CardDisplayCleared();
    }
}

}  // namespace tarvik
