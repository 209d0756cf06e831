#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "link/hid_link.h"
#include "link/serial_link.h"
#include "logic/card_text_observer.h"
#include "logic/card_text_routing.h"
#include "logic/controls.h"
#include "logic/dialog_settings.h"
#include "logic/link_supervision.h"
#include "protocol/frame_parser.h"
#include "protocol/frames.h"
#include "protocol/reader_config.h"
#include "protocol/stream_splitter.h"

namespace tarvik {

class SwipeTestSession;

// The main dialog: the handlers the window calls on its UI thread, over three parts
// that each keep their own state: the links (LinkSupervision), the card text
// (CardTextRouting) and the settings (DialogSettings). The dialog routes the reader's
// answers among them and wires what one part's events mean for the others. The links
// and the window are reached only through the seams given to the constructor.
class CTarvikDlg : private LinkSupervision::Owner {
  public:
    using SerialProbe = LinkSupervision::SerialProbe;
    using UsbLinkState = LinkSupervision::UsbLinkState;
    using CardLog = CardTextRouting::CardLog;
    using PendingRequests = DialogSettings::PendingRequests;
    using ReadTime = CardTextRouting::ReadTime;

    CTarvikDlg(Controls& controls, SerialLink& serial, PortLister& ports, HidLink& hid);

    // The logic part of the dialog's initialisation: fills and limits the controls,
    // applies the disconnected control set and clears the flags. Opens no link.
    void InitDialog();

    void SetCharacterStarts(DialogSettings::CharacterStartsFn fn) {
        m_settings.SetCharacterStarts(std::move(fn));
    }
    void SetDeviceGroupLookup(LinkSupervision::DeviceGroupFn fn) {
        m_link.SetDeviceGroupLookup(std::move(fn));
    }

    // Settings commands.
    // A click or choice on a control of a setting (logic/setting_controls.h): sends
    // what it asks for. The window routes its setting controls here by their kind.
    void OnSettingControl(int id) { m_settings.OnSettingControl(id); }
    void OnRestoreDefaults() { m_settings.OnRestoreDefaults(m_link.AnyLinkOpen()); }
    void OnAffixSetUp() { m_settings.OnAffixSetUp(); }
    // The ASCII buzzer commands get no framed answer and leave card-text mode alone.
    void OnBuzzTimeOff();
    void OnBuzzTimeSetup();
    void OnAlarm();
    void OnIgnoredCommand() {}

    // Connection supervision.
    void OnComSwitch() { m_link.OnComSwitch(); }
    void OnUsbSwitch() { m_link.OnUsbSwitch(); }
    void OnTimer(int timerId);
    // `sequence` orders a removal among the system's device events (0: unknown); a removal
    // from before the open link was opened concerns an earlier device on the same path.
    void OnDeviceChange(DeviceEvent event, const std::string& path, std::uint64_t sequence = 0) {
        m_link.OnDeviceChange(event, path, sequence);
    }
    // The USB link whose reads failed because the reader is gone; handled as the udev
    // removal of the reader's path, and only while that link is still the open one.
    void OnUsbReaderGone(unsigned linkGeneration) { m_link.OnUsbReaderGone(linkGeneration); }
    // A report the USB link of that generation could not write, as the text of an
    // "Application Error" box: shown once per connection the operator asks for, however
    // many searches and links follow until the next switch press.
    void OnUsbWriteFailed(unsigned linkGeneration, const std::string& text) {
        m_link.OnUsbWriteFailed(linkGeneration, text);
    }
    // The USB link has listed the interfaces of a search on its worker thread.
    void OnUsbSearchListed() { m_link.OnUsbSearchListed(); }
    // The Close sequence: Close button, Escape, the title-bar close box.
    void OnCancel() { m_link.OnCancel(); }

    // Receive routing.
    // What one read of the serial port returned: handled byte by byte, in order. A
    // Close while one of them is handled drops the rest.
    void OnSerialBytes(const std::uint8_t* bytes, std::size_t size);
    // The same, with the moment the link read them: the swipe test times swipes by it.
    void OnSerialBytes(const std::uint8_t* bytes, std::size_t size, ReadTime readAt);
    void OnSerialByte(std::uint8_t byte);
    // 64 bytes of one input report read by the link that is open now.
    void OnHidReport(const std::uint8_t* report);
    // The same, read by the link of that generation: dropped when that link has been
    // closed or replaced since.
    void OnHidReport(const std::uint8_t* report, unsigned linkGeneration);
    void OnHidReport(const std::uint8_t* report, unsigned linkGeneration, ReadTime readAt);
    void OnClear() { m_cards.OnClear(); }
    // Optional: told of each card text shown and of the display being emptied.
    void SetCardTextObserver(CardTextObserver* observer) { m_cards.SetObserver(observer); }
    // Optional: judges each swipe while it runs, against the configuration read back.
    void SetSwipeTest(SwipeTestSession* session) { m_cards.SetSwipeTest(session); }
    // Optional: sees every byte the splitter of frames and card text takes, and where
    // each went.
    void SetSplitTap(StreamSplitter::Tap* tap) { m_cards.SetSplitTap(tap); }

    // The parts' state: only the handlers above change it; the window and tests may look.
    const SerialProbe& Probe() const { return m_link.Probe(); }
    const UsbLinkState& Usb() const { return m_link.Usb(); }
    const CardLog& Log() const { return m_cards.Log(); }
    const PendingRequests& Pending() const { return m_settings.Pending(); }
    const FrameParser& Parser() const { return m_cards.Parser(); }
    const TrackFrame& Tracks() const { return m_settings.Tracks(); }
    int HeartbeatMisses() const { return m_link.HeartbeatMisses(); }

  private:
    void EnableSettingsControls();
    void ResetToDisconnected();
    // Acts on the parser's record when it holds a complete frame.
    void HandleResponse();

    // What a link's end means for the other parts.
    void Disconnected() override { ResetToDisconnected(); }
    void LinkEnded() override { m_settings.LinkEnded(); }
    void LinkReplaced() override { m_cards.LinkReplaced(); }

    void SendDigitsCommand(bool alarm);
    void ApplyConfiguration(const ReaderConfig& config);
    void ConfigurationChanged(const ReaderConfig& config);
    void CompleteConnection();
    void RequeryTick();

    // Tests set up a state directly where replaying its history would hide the point.
    friend struct DialogTestAccess;

    Controls& m_controls;
    LinkSupervision m_link;
    CardTextRouting m_cards;
    DialogSettings m_settings;
};

}  // namespace tarvik
