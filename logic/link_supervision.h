#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/hid_link.h"
#include "link/serial_link.h"
#include "logic/controls.h"

namespace tarvik {

// The links to the reader: the probe of the serial ports, the USB search and handshake,
// the heartbeat, the link switches, and the sending over whichever link is open. What a
// link's end means for the rest of the dialog goes to its owner.
class LinkSupervision {
  public:
    class Owner {
      public:
        virtual ~Owner() = default;
        // The reader is no longer connected: the dialog shows no link.
        virtual void Disconnected() = 0;
        // The link that would carry the answers to requests still open has ended.
        virtual void LinkEnded() = 0;
        // Another link or none follows: what the old one left half read is dropped.
        virtual void LinkReplaced() = 0;
    };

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

    LinkSupervision(Owner& owner, Controls& controls, SerialLink& serial, PortLister& ports,
                    HidLink& hid);

    // The group whose members may open a device node; empty where the system has no such
    // groups. Without one a refused serial port is not told apart from a busy one.
    using DeviceGroupFn = std::function<std::string(const std::string& path)>;
    void SetDeviceGroupLookup(DeviceGroupFn fn) { m_deviceGroup = std::move(fn); }

    // Sending: a frame over the open link, or straight to one of them.
    void SendFrame(const std::uint8_t* bytes, std::size_t count);
    void SendSerial(const std::uint8_t* bytes, std::size_t count);
    // One frame of at most 64 bytes as a single output report, whatever link is active.
    void SendHidReport(const std::uint8_t* bytes, std::size_t count);
    template <typename Frame>
    void Send(const Frame& frame) {
        SendFrame(frame.data(), frame.size);
    }

    void OnComSwitch();
    void OnUsbSwitch();
    void ComProbeTick();
    void HeartbeatTick();
    void SearchReader();
    void HandshakeTick();
    void OnDeviceChange(DeviceEvent event, const std::string& path, std::uint64_t sequence);
    void OnUsbReaderGone(unsigned linkGeneration);
    void OnUsbWriteFailed(unsigned linkGeneration, const std::string& text);
    void OnUsbSearchListed();
    void OnCancel();
    // The reader answered the connection's first query.
    void Connected();
    // The probe's state after the link went down.
    void ResetProbe();
    // Card text or a heartbeat's answer: the reader is alive.
    void SignOfLife() { m_heartbeatMisses = 0; }

    bool IsOpenUsbLink(unsigned linkGeneration) const;
    // A link is open that carries a request.
    bool AnyLinkOpen() const { return m_probe.comOpen || m_hid.IsOpen(); }
    const SerialProbe& Probe() const { return m_probe; }
    const UsbLinkState& Usb() const { return m_usb; }
    int HeartbeatMisses() const { return m_heartbeatMisses; }

  private:
    template <typename Frame>
    void SendSerial(const Frame& frame) {
        SendSerial(frame.data(), frame.size);
    }
    template <typename Frame>
    void SendHidReport(const Frame& frame) {
        SendHidReport(frame.data(), frame.size);
    }
    void ComProbeExhausted();
    void ComPortRefused(const std::string& path);
    void DropUsbLink();
    void UsbReaderRemoved();
    void NoAccessToUsbReader();
    void SearchOutcome();
    // The link's close with its window part: switch caption and notification.
    void CloseHidLink();
    // Closing waits for the monitor thread while the window's messages keep flowing.
    void CloseSerial();
    const std::string& ComPortEntry(int index) const;
    void Notify(const std::string& text);

    // Tests set up a state directly where replaying its history would hide the point.
    friend struct DialogTestAccess;

    SerialProbe m_probe;
    UsbLinkState m_usb;
    int m_heartbeatMisses = 0;  // heartbeats without a sign of life since
    DeviceGroupFn m_deviceGroup;

    Owner& m_owner;
    Controls& m_controls;
    SerialLink& m_serial;
    PortLister& m_ports;
    HidLink& m_hid;
};

}  // namespace tarvik
