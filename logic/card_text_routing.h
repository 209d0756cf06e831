#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "logic/card_text_observer.h"
#include "logic/controls.h"
#include "protocol/frame_parser.h"
#include "protocol/stream_splitter.h"

namespace tarvik {

class SwipeTestSession;

// Size of the card-text buffer; one byte is always kept for the terminating zero.
constexpr std::size_t kCardTextSize = 256;
// Card-text blocks shown before the display empties itself.
constexpr int kMaxSwipeBlocks = 80;

// What the reader sends on its own, split from its answers: card text goes to the data
// display in blocks, to the observer and to the swipe test; each whole frame goes to
// `onFrame`. It never learns which link is open: the dialog hands it what that link read.
class CardTextRouting : private StreamSplitter::Owner {
  public:
    using ReadTime = std::chrono::steady_clock::time_point;

    struct Hooks {
        std::function<void()> onFrame;     // the parser's record holds a complete frame
        std::function<void()> onCardText;  // the reader sent card text: it is alive
    };

    // The card text collected and the data display's blocks.
    struct CardLog {
        // What the reader sends on its own is card text; frames in it are still taken.
        bool textMode = false;
        int swipeCount = 0;                              // number of the last block shown
        std::array<std::uint8_t, kCardTextSize> text{};  // collected, not shown yet
        int textLen = 0;
        int reportCount = 0;       // USB reports in the block still open; 0: none open
        bool fromReport = false;   // the last bytes came in a USB report
        bool reportText = false;   // the report in hand is taken as text, even if empty
        bool ticking = false;      // TIMER_CARD_TEXT runs
        ReadTime readAt{};         // when the link read the bytes in hand
        bool swipeOpen = false;    // card text came since the last block ended
        bool swipeTested = false;  // ... and the swipe test ran when it began
    };

    CardTextRouting(Controls& controls, Hooks hooks);

    // When the link read the bytes handed over next: the swipe test times swipes by it.
    void SetReadAt(ReadTime readAt) { m_log.readAt = readAt; }
    // One byte of the serial link.
    void SerialByte(std::uint8_t byte);
    // 64 bytes of one input report.
    void HidReport(const std::uint8_t* report);
    // TIMER_CARD_TEXT.
    void Tick();
    // The card text and a frame begun in it go out now (quiet line, link ended).
    void EndCardText();
    // The link was replaced: a frame the old one left half read is not continued.
    void LinkReplaced() { m_splitter.Reset(); }
    // The card data of a framed answer: whole in its frame.
    void ShowFramedCardData();
    void OnClear();

    void SetTextMode(bool on) { m_log.textMode = on; }
    void SetObserver(CardTextObserver* observer) { m_observer = observer; }
    void SetSwipeTest(SwipeTestSession* session) { m_swipeTest = session; }
    SwipeTestSession* SwipeTest() const { return m_swipeTest; }
    void SetSplitTap(StreamSplitter::Tap* tap) { m_splitter.SetTap(tap); }

    const CardLog& Log() const { return m_log; }
    const FrameParser& Parser() const { return m_splitter.Parser(); }
    FrameParser& Parser() { return m_splitter.Parser(); }

  private:
    bool CardTextMode() const override { return m_log.textMode; }
    void OnCardText(const std::uint8_t* bytes, std::size_t size) override;
    void OnFrame(const std::uint8_t* raw, std::size_t size) override;
    void OnDropped(const std::uint8_t* bytes, std::size_t size) override;
    // A byte taken while an answer is awaited ends the card text before it.
    void LeaveCardText();
    // The text collected goes to the display, and an open USB block is closed.
    void ShowWhatWaits();
    void EndSwipeTest();
    void KeepCardTextTicking();
    void StartCardBlock();
    void FlushCardText();
    void ShowUsbCardText();
    std::string CollectedText() const;
    void ClearCardText();
    void CardTextShown(int block, bool continued, const std::string& text);
    void CardDisplayCleared();

    // Tests set up a state directly where replaying its history would hide the point.
    friend struct DialogTestAccess;

    CardLog m_log;
    StreamSplitter m_splitter{*this};
    CardTextObserver* m_observer = nullptr;
    SwipeTestSession* m_swipeTest = nullptr;
    Controls& m_controls;
    Hooks m_hooks;
};

}  // namespace tarvik
