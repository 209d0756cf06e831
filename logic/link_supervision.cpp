#include "logic/link_supervision.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "link/report_pacing.h"
#include "logic/control_ids.h"
#include "protocol/frames.h"
#include "protocol/host_rules.h"

namespace tarvik {

namespace {

constexpr char kPleaseConnect[] = "Please connect device . . .";
constexpr char kConnecting[] = "Tarvik is connecting . . .";
constexpr char kTimeOut[] = "Connection time out !";
constexpr char kWarning[] = "Warning";
// The notification line is one short line: the fix in a few words, docs/access.md in full.
constexpr char kNoUsbAccess[] = "No access to the reader: add udev rule, re-plug";

bool IsAccessRefusal(int error) {
    return error == EACCES || error == EPERM;
}

std::string JoinedList(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) {
        out += (out.empty() ? "" : ", ") + item;
    }
    return out;
}

// Queries repeated on an opened port before it is given up.
constexpr int kProbeRepeats = 4;
// Failed USB searches after the click before the link gives up.
constexpr int kUsbSearchLimit = 20;
constexpr int kHandshakeTicks = 8;
constexpr int kDisconnectPauseMs = 50;

}  // namespace

LinkSupervision::LinkSupervision(Owner& owner, Controls& controls, SerialLink& serial,
                                 PortLister& ports, HidLink& hid)
    : m_owner(owner), m_controls(controls), m_serial(serial), m_ports(ports), m_hid(hid) {}

void LinkSupervision::SendFrame(const std::uint8_t* bytes, std::size_t count) {
    if (m_probe.comOpen) {
        SendSerial(bytes, count);
        return;
    }
    if (count <= kHidPayloadSize) {
        SendHidReport(bytes, count);
        return;
    }
    // A frame longer than one report goes out in pieces; the link also refuses a
    // write while one is in flight.
    SendInReports(
        bytes, count,
        [this](const std::uint8_t* piece) {
            SendHidReport(piece, kHidPayloadSize);
            return true;
        },
        [this] { m_controls.Pause(static_cast<int>(kReportSpacing.count())); });
}

void LinkSupervision::SendSerial(const std::uint8_t* bytes, std::size_t count) {
    m_serial.Write(bytes, count);
}

void LinkSupervision::SendHidReport(const std::uint8_t* bytes, std::size_t count) {
    count = std::min(count, kHidPayloadSize);
    if (count > 0) {
        std::memcpy(m_usb.outReport.data() + 1, bytes, count);
    }
    m_hid.WriteHidReport(m_usb.outReport.data());
}

void LinkSupervision::Notify(const std::string& text) {
    m_controls.SetText(IDC_NOTIFY_TEXT, text);
}

void LinkSupervision::OnComSwitch() {
    m_usb.errorShown = false;
    if (m_probe.comOpen) {
        m_owner.Disconnected();
        m_heartbeatMisses = 0;
        m_controls.SetText(IDC_COM_SWITCH, "ON");
        Notify(kPleaseConnect);
        m_controls.Enable(IDC_USB_SWITCH, true);
        m_controls.StopTimer(TIMER_HEARTBEAT);
        CloseSerial();
        return;
    }
    m_controls.Enable(IDC_USB_SWITCH, false);
    m_controls.Enable(IDC_COM_SWITCH, false);
    // A USB search or handshake still pending (its link switched off or unplugged,
    // the reader found again by a retry) ends here: a late tick would open the reader
    // beside the serial link or, failing, take the serial link's state down with it.
    m_controls.StopTimer(TIMER_USB_RETRY);
    m_controls.StopTimer(TIMER_USB_HANDSHAKE);
    if (m_hid.IsOpen()) {
        m_usb.devicePresent = false;
        CloseHidLink();
    }
    m_probe.refusedPorts.clear();
    m_probe.refusedGroups.clear();
    // The first tick comes one period after the click however long the listing takes
    // (udev takes tens of milliseconds); the list is ready long before it.
    m_controls.StartTimer(TIMER_COM_PROBE, kComProbePeriodMs);
    m_probe.portCount = m_ports.ListComPorts(m_probe.ports);
}

const std::string& LinkSupervision::ComPortEntry(int index) const {
    static const std::string kNone;
    if (index < 0 || index >= static_cast<int>(m_probe.ports.size())) {
        return kNone;
    }
    return m_probe.ports[static_cast<std::size_t>(index)];
}

// One tick either opens the next port and queries it, or follows the last
// attempt up: an opened port is queried five more times, a failed open only
// counts.
void LinkSupervision::ComProbeTick() {
    if (m_probe.pending) {
        if (m_probe.comOpen) {
            SendSerial(ReadConfigFrame());
            ++m_probe.retries;
        } else {
            ++m_probe.count;
            m_probe.pending = false;
        }
        if (m_probe.retries <= kProbeRepeats) {
            return;
        }
        m_controls.Trace("init disconnect");
        CloseSerial();
        m_probe.comOpen = false;
        m_probe.pending = false;
        m_probe.retries = 0;
        return;
    }

    m_probe.pending = true;
    const std::string& path = ComPortEntry(m_probe.portIndex);
    // An empty slot stands for a port that does not exist.
    ++m_probe.linkCount;
    const bool opened = !path.empty() && m_serial.Open(path);
    ++m_probe.portIndex;
    if (opened) {
        Notify(kConnecting);
        m_serial.StartMonitor();
        m_probe.comOpen = true;
        SendSerial(ReadConfigFrame());
    } else {
        m_probe.comOpen = false;
        if (!path.empty() && IsAccessRefusal(m_serial.OpenError())) {
            ComPortRefused(path);
        }
    }
    if (m_probe.count > m_probe.portCount) {
        ComProbeExhausted();
    }
    ++m_probe.count;
}

// Told at the end of an unsuccessful probe: the most common reason on a new system.
void LinkSupervision::ComPortRefused(const std::string& path) {
    const std::string group = m_deviceGroup ? m_deviceGroup(path) : std::string();
    if (!group.empty() && std::find(m_probe.refusedPorts.begin(), m_probe.refusedPorts.end(),
                                    path) == m_probe.refusedPorts.end()) {
        m_probe.refusedPorts.push_back(path);
        if (std::find(m_probe.refusedGroups.begin(), m_probe.refusedGroups.end(), group) ==
            m_probe.refusedGroups.end()) {
            m_probe.refusedGroups.push_back(group);
        }
    }
}

void LinkSupervision::ComProbeExhausted() {
    m_probe.count = 1;
    m_probe.pending = false;
    m_probe.retries = 0;
    m_probe.portIndex = 0;
    CloseSerial();
    m_probe.comOpen = false;
    m_controls.StopTimer(TIMER_COM_PROBE);
    m_controls.Enable(IDC_USB_SWITCH, true);
    m_controls.Enable(IDC_COM_SWITCH, true);
    std::string text =
        "Check whether the device is connected to the \r\ncomputer.The serial port may be "
        "occupied.";
    if (m_probe.refusedPorts.empty()) {
        Notify(kTimeOut);
    } else {
        const std::string groups = JoinedList(m_probe.refusedGroups);
        Notify(m_probe.refusedPorts.size() == 1
                   ? "No access to " + m_probe.refusedPorts.front() + ": join group " + groups
                   : "No access to " + std::to_string(m_probe.refusedPorts.size()) +
                         " serial ports: join group " + groups);
        text += "\r\n\r\nThis user may not open " + JoinedList(m_probe.refusedPorts) +
                ".\r\nAdd the user to the group " + groups + " and log in again.";
    }
    m_controls.MessageBox(text, kWarning);
}

void LinkSupervision::OnUsbSwitch() {
    // A switch captioned "OFF" always disconnects, whatever became of the link meanwhile:
    // the operator asked for no link.
    const bool captionedOff = m_controls.GetText(IDC_USB_SWITCH) == "OFF";
    if ((m_usb.devicePresent && m_hid.IsOpen()) || captionedOff) {
        DropUsbLink();
        return;
    }
    m_usb.errorShown = false;
    Notify(kConnecting);
    m_controls.Enable(IDC_COM_SWITCH, false);
    m_usb.connectRequested = true;
    m_usb.retryCount = 0;
    SearchReader();
}

void LinkSupervision::SearchReader() {
    // A search replaces the link: a frame the old one left half read is not continued
    // by the new one, nor is a request the old one was to answer.
    m_owner.LinkReplaced();
    m_owner.LinkEnded();
    if (m_hid.FindAndOpenReader()) {
        SearchOutcome();
    }
}

// The list was made off this thread, so a slow listing does not stop the window; a
// list of a search that was replaced or closed meanwhile opens nothing.
void LinkSupervision::OnUsbSearchListed() {
    if (!m_probe.closing && m_hid.FinishSearch()) {
        SearchOutcome();
    }
}

void LinkSupervision::SearchOutcome() {
    if (m_hid.IsOpen()) {
        m_usb.devicePresent = true;
        SendHidReport(ReadConfigFrame());
        m_usb.handshakeTries = 0;
        m_controls.StartTimer(TIMER_USB_HANDSHAKE, kUsbHandshakePeriodMs);
        return;
    }
    if (IsAccessRefusal(m_hid.OpenError())) {
        NoAccessToUsbReader();
        return;
    }
    ++m_usb.retryCount;
    m_usb.devicePresent = false;
    if (m_usb.connectRequested) {
        m_usb.connectRequested = false;
        m_controls.Enable(IDC_USB_SWITCH, false);
        m_controls.StartTimer(TIMER_USB_RETRY, kUsbRetryPeriodMs);
    }
    if (m_usb.retryCount > kUsbSearchLimit) {
        m_controls.StopTimer(TIMER_USB_RETRY);
        m_usb.retryCount = 0;
        Notify(kTimeOut);
        m_controls.MessageBox("Check whether the device is connected \r\nto the computer.",
                              kWarning);
        m_controls.Enable(IDC_USB_SWITCH, true);
        m_controls.Enable(IDC_COM_SWITCH, true);
    }
}

// The reader is there but this user may not open it: searching again cannot help
// until the operator has fixed the access, so the search ends here, without a box.
void LinkSupervision::NoAccessToUsbReader() {
    m_controls.StopTimer(TIMER_USB_RETRY);
    // A handshake of a link an earlier retry tick opened has nothing left to ask.
    m_controls.StopTimer(TIMER_USB_HANDSHAKE);
    m_usb.retryCount = 0;
    m_usb.connectRequested = false;
    m_usb.devicePresent = true;
    m_controls.SetText(IDC_USB_SWITCH, "ON");
    m_controls.Enable(IDC_USB_SWITCH, true);
    m_controls.Enable(IDC_COM_SWITCH, true);
    Notify(kNoUsbAccess);
}

void LinkSupervision::HandshakeTick() {
    ++m_usb.handshakeTries;
    if (m_usb.devicePresent && m_usb.handshakeTries < kHandshakeTicks) {
        SendHidReport(ReadConfigFrame());
        return;
    }
    m_controls.StopTimer(TIMER_USB_HANDSHAKE);
    Notify(kTimeOut);
    m_controls.MessageBox("Device communication failed \r\nplease check the device.", kWarning);
    DropUsbLink();
}

// The orderly end of a USB link, by the switch or a failed handshake.
void LinkSupervision::DropUsbLink() {
    m_usb.devicePresent = false;
    m_heartbeatMisses = 0;
    m_controls.SetText(IDC_USB_SWITCH, "ON");
    Notify(kPleaseConnect);
    m_controls.Enable(IDC_COM_SWITCH, true);
    CloseHidLink();
    m_owner.Disconnected();
    m_controls.StopTimer(TIMER_HEARTBEAT);
}

void LinkSupervision::HeartbeatTick() {
    Send(HeartbeatFrame());
    // Only the serial link is judged by its heartbeat; a USB reader that goes
    // away is noticed by its removal.
    if (HeartbeatMissesEndLink(m_heartbeatMisses) && m_probe.comOpen) {
        m_controls.Trace("heartNumber disconnect");
        m_controls.StopTimer(TIMER_HEARTBEAT);
        CloseSerial();
        m_controls.SetText(IDC_COM_SWITCH, "ON");
        m_controls.Enable(IDC_USB_SWITCH, true);
        Notify(kPleaseConnect);
        m_heartbeatMisses = 0;
        m_owner.Disconnected();
    }
    if (m_heartbeatMisses < INT_MAX) {
        ++m_heartbeatMisses;
    }
}

void LinkSupervision::OnDeviceChange(DeviceEvent event, const std::string& path,
                                     std::uint64_t sequence) {
    // Only the reader's own arrival and removal matter; the many other events
    // the system sends say nothing about the reader.
    if (event == DeviceEvent::Arrival) {
        if (m_hid.HidPathMatches(path)) {
            m_usb.devicePresent = true;
        }
        return;
    }
    if (event != DeviceEvent::Removal || !m_hid.HidPathMatches(path) || !m_hid.IsOpen()) {
        return;
    }
    // The kernel gives a re-plugged reader the node of the one unplugged; a removal that
    // comes late is of that earlier device, not of the one open now.
    const std::uint64_t opened = m_hid.OpenedAtSequence();
    if (sequence != 0 && opened != 0 && sequence <= opened) {
        return;
    }
    UsbReaderRemoved();
}

void LinkSupervision::OnUsbWriteFailed(unsigned linkGeneration, const std::string& text) {
    // A failure of a link that has ended meanwhile belongs to no connection shown now.
    if (m_usb.errorShown || !IsOpenUsbLink(linkGeneration)) {
        return;
    }
    m_usb.errorShown = true;
    m_controls.ApplicationError(text);
}

bool LinkSupervision::IsOpenUsbLink(unsigned linkGeneration) const {
    return m_hid.IsOpen() && m_hid.LinkGeneration() == linkGeneration;
}

void LinkSupervision::OnUsbReaderGone(unsigned linkGeneration) {
    // Whichever of this and the udev removal comes second finds the link closed.
    if (IsOpenUsbLink(linkGeneration)) {
        UsbReaderRemoved();
    }
}

void LinkSupervision::UsbReaderRemoved() {
    m_usb.devicePresent = false;
    m_controls.Enable(IDC_COM_SWITCH, true);
    m_controls.SetText(IDC_USB_SWITCH, "ON");
    m_controls.StopTimer(TIMER_HEARTBEAT);
    CloseHidLink();
    m_owner.Disconnected();
}

void LinkSupervision::CloseSerial() {
    m_probe.closing = true;
    ++m_probe.linkCount;
    m_serial.Close();
    m_probe.closing = false;
    m_owner.LinkEnded();
}

void LinkSupervision::CloseHidLink() {
    m_hid.CloseHidLink();
    m_owner.LinkEnded();
    m_owner.LinkReplaced();
    m_controls.SetText(IDC_USB_SWITCH, "ON");
    Notify(kPleaseConnect);
}

void LinkSupervision::OnCancel() {
    if (m_probe.comOpen) {
        CloseSerial();
    }
    if (m_hid.IsOpen()) {
        // Tell the reader; the pause lets the report leave before the handles close.
        SendHidReport(DisconnectFrame());
        m_controls.Pause(kDisconnectPauseMs);
        m_usb.devicePresent = false;
        CloseHidLink();
    }
    m_controls.StopTimer(TIMER_HEARTBEAT);
    m_controls.StopTimer(TIMER_USB_RETRY);
    m_controls.EndDialog();
}

void LinkSupervision::Connected() {
    const int linkSwitch = m_probe.comOpen ? IDC_COM_SWITCH : IDC_USB_SWITCH;
    m_controls.SetText(linkSwitch, "OFF");
    m_controls.Enable(linkSwitch, true);
    // One link at a time: the other switch stays disabled, even where a removal
    // during the USB search had enabled it.
    m_controls.Enable(m_probe.comOpen ? IDC_USB_SWITCH : IDC_COM_SWITCH, false);
    Notify("Tarvik connection is successful");
    if (m_probe.comOpen) {
        m_probe.portIndex = 0;
        m_controls.StopTimer(TIMER_COM_PROBE);
    } else {
        m_controls.StopTimer(TIMER_USB_RETRY);
        m_controls.StopTimer(TIMER_HEARTBEAT);
    }
    m_controls.StartTimer(TIMER_HEARTBEAT, kHeartbeatPeriodMs);
    m_controls.StopTimer(TIMER_USB_HANDSHAKE);
}

void LinkSupervision::ResetProbe() {
    m_probe.comOpen = false;
    m_probe.pending = false;
    m_probe.count = 1;
    m_heartbeatMisses = 0;
}

}  // namespace tarvik
