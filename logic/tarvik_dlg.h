#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "link/hid_link.h"
#include "link/serial_link.h"
#include "logic/card_text_observer.h"
#include "logic/controls.h"
#include "protocol/affix.h"
#include "protocol/frame_parser.h"
#include "protocol/frames.h"
#include "protocol/reader_config.h"
#include "protocol/reader_settings.h"
#include "protocol/stream_splitter.h"

namespace tarvik {

struct SettingControls;

// Size of the card-text buffer; one byte is always kept for the terminating zero.
constexpr std::size_t kCardTextSize = 256;
// Card-text blocks shown before the display empties itself.
constexpr int kMaxSwipeBlocks = 80;

// Everything the main dialog decides: link state, the sending rule, response
// handling, settings commands, connection supervision and receive routing. The
// window calls the handlers on its UI thread; the links and the window are reached
// only through the seams given to the constructor.
class SwipeTestSession;

class CTarvikDlg : private StreamSplitter::Owner {
  public:
    CTarvikDlg(Controls& controls, SerialLink& serial, PortLister& ports, HidLink& hid);

    // The logic part of the dialog's initialisation: fills and limits the controls,
    // applies the disconnected control set and clears the flags. Opens no link.
    void InitDialog();

    // Where characters start in a text of the reader's encoding (see EncodeAffixField).
    // Without one every byte is a start.
    using CharacterStartsFn = std::function<std::vector<bool>(std::string_view)>;
    void SetCharacterStarts(CharacterStartsFn fn) { m_characterStarts = std::move(fn); }
    // The group whose members may open a device node; empty where the system has no such
    // groups. Without one a refused serial port is not told apart from a busy one.
    using DeviceGroupFn = std::function<std::string(const std::string& path)>;
    void SetDeviceGroupLookup(DeviceGroupFn fn) { m_deviceGroup = std::move(fn); }

    // Sending and control sets.
    void SendFrame(const std::uint8_t* bytes, std::size_t count);
    void EnableSettingsControls();
    void ResetToDisconnected();

    // Acts on the parser's record when it holds a complete frame.
    void HandleResponse();

    // Settings commands.
    // A click or choice on a control of a setting (logic/setting_controls.h): sends
    // what it asks for. The window routes its setting controls here by their kind.
    void OnSettingControl(int id);
    void OnRestoreDefaults();
    void OnAffixSetUp();
    void OnBuzzTimeOff();
    void OnBuzzTimeSetup();
    void OnAlarm();
    void OnIgnoredCommand() {}

    // Connection supervision.
    void OnComSwitch();
    void OnUsbSwitch();
    void OnTimer(int timerId);
    // `sequence` orders a removal among the system's device events (0: unknown); a removal
    // from before the open link was opened concerns an earlier device on the same path.
    void OnDeviceChange(DeviceEvent event, const std::string& path, std::uint64_t sequence = 0);
    // The USB link whose reads failed because the reader is gone; handled as the udev
    // removal of the reader's path, and only while that link is still the open one.
    void OnUsbReaderGone(unsigned linkGeneration);
    // A report the USB link of that generation could not write, as the text of an
    // "Application Error" box: shown once per connection the operator asks for, however
    // many searches and links follow until the next switch press.
    void OnUsbWriteFailed(unsigned linkGeneration, const std::string& text);
    // The USB link has listed the interfaces of a search on its worker thread.
    void OnUsbSearchListed();
    // The Close sequence: Close button, Escape, the title-bar close box.
    void OnCancel();

    // Receive routing.
    // What one read of the serial port returned: handled byte by byte, in order. A
    // Close while one of them is handled drops the rest.
    void OnSerialBytes(const std::uint8_t* bytes, std::size_t size);
    // The same, with the moment the link read them: the swipe test times swipes by it.
    using ReadTime = std::chrono::steady_clock::time_point;
    void OnSerialBytes(const std::uint8_t* bytes, std::size_t size, ReadTime readAt);
    void OnSerialByte(std::uint8_t byte);
    // 64 bytes of one input report read by the link that is open now.
    void OnHidReport(const std::uint8_t* report);
    // The same, read by the link of that generation: dropped when that link has been
    // closed or replaced since.
    void OnHidReport(const std::uint8_t* report, unsigned linkGeneration);
    void OnHidReport(const std::uint8_t* report, unsigned linkGeneration, ReadTime readAt);
    void OnClear();
    // Optional: told of each card text shown and of the display being emptied.
    void SetCardTextObserver(CardTextObserver* observer) { m_cardObserver = observer; }
    // Optional: judges each swipe while it runs, against the configuration read back.
    void SetSwipeTest(SwipeTestSession* session);
    // Optional: sees every byte the splitter of frames and card text takes, and where
    // each went.
    void SetSplitTap(StreamSplitter::Tap* tap) { m_splitter.SetTap(tap); }

    // The dialog's state, grouped by what it belongs to. Only the handlers above
    // change it; the window and tests may look.

    // The serial link: the probe of the listed ports and the port in use.
    struct SerialProbe {
        bool comOpen = false;      // the serial link is the active one
        bool pending = false;      // the next tick follows the last attempt up
        int count = 1;             // attempts and failed opens, against portCount
        int portIndex = 0;         // the list entry the next attempt takes
        int portCount = 0;         // what the last listing returned
        std::uint8_t retries = 0;  // queries repeated on the port under probe
        ComPortList ports;
        // Ports of this probe that this user may not open, and the groups that may.
        std::vector<std::string> refusedPorts;
        std::vector<std::string> refusedGroups;
        // Set while the port closes: what reaches the dialog meanwhile belongs to a link
        // that is ending.
        bool closing = false;
        // Counts the port's opens and closes, so bytes read on a link that has ended are
        // not taken for the next one's.
        unsigned linkCount = 0;
    };
    // The USB link: the search, its retries and the handshake.
    struct UsbLinkState {
        bool devicePresent = false;
        bool connectRequested = false;  // the first search after a click is under way
        int retryCount = 0;
        std::uint8_t handshakeTries = 0;
        // An "Application Error" box has been shown since the last switch press.
        bool errorShown = false;
        // Never cleared between writes: behind a short frame it keeps what a longer one
        // left there.
        std::array<std::uint8_t, kHidReportSize> outReport{};
    };
    // What the reader sends on its own: card text, and the data display's blocks.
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
    // What waits for the reader's answer. A restore's re-read ends with its link; the
    // heartbeat count starts again with each connection.
    struct PendingRequests {
        bool reset = false;    // a restore's configuration re-read is still to come
        bool requery = false;  // that re-read is still to be asked for
        // The state a setting's check box asked for last, for its answer.
        std::array<bool, kSettingCount> asked{};
        int heartbeatMisses = 0;  // heartbeats without a sign of life since

        bool& Asked(Setting s) { return asked[static_cast<std::size_t>(s)]; }
        bool Asked(Setting s) const { return asked[static_cast<std::size_t>(s)]; }
    };

    const SerialProbe& Probe() const { return m_probe; }
    const UsbLinkState& Usb() const { return m_usb; }
    const CardLog& Log() const { return m_log; }
    const PendingRequests& Pending() const { return m_pending; }
    const FrameParser& Parser() const { return m_splitter.Parser(); }
    const TrackFrame& Tracks() const { return m_trackFrame; }

  private:
    // Sending.
    void SendSerial(const std::uint8_t* bytes, std::size_t count);
    // One frame of at most 64 bytes as a single output report, whatever link is active.
    void SendHidReport(const std::uint8_t* bytes, std::size_t count);
    template <typename Frame>
    void Send(const Frame& frame) {
        SendFrame(frame.data(), frame.size);
    }
    template <typename Frame>
    void SendSerial(const Frame& frame) {
        SendSerial(frame.data(), frame.size);
    }
    template <typename Frame>
    void SendHidReport(const Frame& frame) {
        SendHidReport(frame.data(), frame.size);
    }
    void SendTrackFrame(int track, int comboId);
    // The settings' controls showing no value: no list choice, no box or button
    // checked, every edit empty.
    void ClearSettingsControls();
    void SendDigitsCommand(bool alarm);
    void Notify(const std::string& text);

    // Response handling.
    void ApplyConfiguration(const ReaderConfig& config);
    void ShowSetting(const SettingControls& s, const ReaderConfig& config);
    void ShowAffixes(const SettingControls& s, const AffixBlock& affixes);
    void SettingAnswered(const SettingControls& s, bool ok);
    void SettingTaken(const SettingRow& s, bool ok);
    void SentSetting(Setting setting, std::vector<std::uint8_t> bytes);
    void CompleteConnection();
    void ShowFramedCardData();

    // Connection supervision.
    void ComProbeTick();
    void ComProbeExhausted();
    void HeartbeatTick();
    void RequeryTick();
    void HandshakeTick();
    void DropUsbLink();
    void UsbReaderRemoved();
    void NoAccessToUsbReader();
    // The link that would carry the answers to requests still open has ended.
    void LinkEnded();
    bool IsOpenUsbLink(unsigned linkGeneration) const;
    void SearchReader();
    void SearchOutcome();
    // The link's close with its window part: switch caption and notification.
    void CloseHidLink();
    // Closing waits for the monitor thread while the window's messages keep flowing.
    void CloseSerial();
    const std::string& ComPortEntry(int index) const;

    // Receive routing.
    bool CardTextMode() const override { return m_log.textMode; }
    void OnCardText(const std::uint8_t* bytes, std::size_t size) override;
    void OnFrame(const std::uint8_t* raw, std::size_t size) override;
    void OnDropped(const std::uint8_t* bytes, std::size_t size) override;
    // A byte taken while an answer is awaited ends the card text before it.
    void LeaveCardText();
    void RouteHidReport(const std::uint8_t* report);
    void EndSwipeTest();
    void CardTextTick();
    // The card text and a frame begun in it go out now (quiet line, link ended).
    void EndCardText();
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

    SerialProbe m_probe;
    UsbLinkState m_usb;
    CardLog m_log;
    PendingRequests m_pending;
    StreamSplitter m_splitter{*this};
    TrackFrame m_trackFrame;
    DeviceGroupFn m_deviceGroup;

    CardTextObserver* m_cardObserver = nullptr;
    SwipeTestSession* m_swipeTest = nullptr;

    // The prefix/suffix fields as the reader last reported them, and what the edits and
    // Enter boxes showed for them then. "Set Up" sends a field the operator has not
    // changed as these bytes, whatever they are.
    bool m_affixesShown = false;
    AffixBlock m_receivedAffixes{};
    // The configuration as the reader holds it, as far as its answers tell, and what was
    // last sent for each setting and not answered yet.
    ReaderConfig m_readerConfig{};
    std::array<std::vector<std::uint8_t>, kSettingCount> m_sentSettings;
    std::array<std::string, kAffixFieldCount> m_shownAffixTexts;
    std::array<bool, kAffixFieldCount> m_shownAffixEnter{};
    CharacterStartsFn m_characterStarts;

    Controls& m_controls;
    SerialLink& m_serial;
    PortLister& m_ports;
    HidLink& m_hid;
};

}  // namespace tarvik
