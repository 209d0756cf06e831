#include "logic/tarvik_dlg.h"

#include <cstring>

#include "card/swipe_expectation.h"
#include "logic/control_ids.h"
#include "logic/swipe_test_session.h"
#include "protocol/answers.h"
#include "protocol/host_rules.h"
#include "protocol/reader_settings.h"
#include "protocol/receiver.h"

namespace tarvik {

CTarvikDlg::CTarvikDlg(Controls& controls, SerialLink& serial, PortLister& ports, HidLink& hid)
    : m_controls(controls),
      m_link(*this, controls, serial, ports, hid),
      m_cards(controls, {[this] { HandleResponse(); }, [this] { m_link.SignOfLife(); }}),
      m_settings(controls, {[this](const std::uint8_t* bytes, std::size_t count) {
                                m_link.SendFrame(bytes, count);
                            },
                            [this] { m_cards.SetTextMode(false); },
                            [this](const ReaderConfig& config) { ConfigurationChanged(config); }}) {
}

void CTarvikDlg::InitDialog() {
    m_settings.InitControls();
    m_controls.LimitText(IDC_BUZZ_TIME, 4);
    ResetToDisconnected();
}

void CTarvikDlg::EnableSettingsControls() {
    m_settings.EnableControls(true);
    m_controls.Enable(IDC_RESET, true);
    // The ASCII buzzer commands are understood over the serial link only.
    if (m_link.Probe().comOpen) {
        for (int id : {IDC_BUZZ_TIME, IDC_BUZZ_TIME_SETUP, IDC_ALARM, IDC_BUZZ_TIME_OFF}) {
            m_controls.Enable(id, true);
        }
    }
}

void CTarvikDlg::ResetToDisconnected() {
    m_settings.EnableControls(false);
    for (int id : {IDC_RESET, IDC_BUZZ_TIME_SETUP, IDC_ALARM, IDC_BUZZ_TIME_OFF, IDC_BUZZ_TIME,
                   IDC_TYPE_PLUS, IDC_TYPE_HASH}) {
        m_controls.Enable(id, false);
    }
    m_settings.Disconnected();
    m_controls.SetText(IDC_BUZZ_TIME, "");
    // Card text from the link that ended is shown now, not held for the next one.
    m_cards.EndCardText();
    m_cards.SetTextMode(false);
    m_link.ResetProbe();
}

void CTarvikDlg::HandleResponse() {
    ResponseRecord& r = m_cards.Parser().Record();
    if (!r.TakeComplete()) {
        return;
    }
    if (!ResumesCardText(r.command)) {
        return;  // codes the host never asks for: left alone entirely
    }
    const bool ok = r.DataByte(0) == 0;
    switch (r.command) {
        case CMD_READ_CONFIG:
            // Too short to be a configuration: an echo of the host's own query, or a
            // line that loops back. Taken as if nothing had come.
            if (!IsConfigurationAnswer(r.command, r.dataLength)) {
                return;
            }
            ApplyConfiguration(DecodeConfig(r.data, r.DataSize()));
            break;
        case CMD_RESTORE_DEFAULTS:
            m_settings.RestoreAnswered(ok);
            break;
        case CMD_HEARTBEAT:
            m_cards.SetTextMode(true);
            m_link.SignOfLife();
            return;
        case CMD_CARD_DATA:
            m_cards.ShowFramedCardData();
            break;
        default:
            if (const SettingRow* s = FindSetting(r.command)) {
                m_settings.Answered(*s, ok);
            }
            break;
    }
    // What the reader sends on its own after an answer is a swiped card.
    m_cards.SetTextMode(true);
    std::memset(r.data, 0, sizeof r.data);
}

void CTarvikDlg::ApplyConfiguration(const ReaderConfig& config) {
    if (SwipeTestSession* test = m_cards.SwipeTest()) {
        test->SetExpectation(card::SwipeExpectationOf(config));
        test->ConfigurationRead(m_cards.Log().readAt);
    }
    if (m_settings.ConfigurationRead(config)) {
        CompleteConnection();
    }
}

// The reader holds what was sent for a setting once it says so: the swipe test expects
// swipes as the reader now makes them.
void CTarvikDlg::ConfigurationChanged(const ReaderConfig& config) {
    if (SwipeTestSession* test = m_cards.SwipeTest()) {
        test->SetExpectation(card::SwipeExpectationOf(config));
    }
}

void CTarvikDlg::CompleteConnection() {
    EnableSettingsControls();
    m_link.Connected();
}

void CTarvikDlg::OnBuzzTimeOff() {
    m_link.Send(BuzzTimeOffCommand());
}

void CTarvikDlg::OnBuzzTimeSetup() {
    SendDigitsCommand(false);
}

void CTarvikDlg::OnAlarm() {
    SendDigitsCommand(true);
}

void CTarvikDlg::SendDigitsCommand(bool alarm) {
    const std::string digits = m_controls.GetText(IDC_BUZZ_TIME);
    if (digits.empty()) {
        m_controls.MessageBox("Please enter the correct number", "Warning");
        return;
    }
    m_link.Send(alarm ? AlarmCommand(digits) : BuzzTimeSetupCommand(digits));
}

void CTarvikDlg::OnTimer(int timerId) {
    // A tick in the middle of a close would close or open the same port again; the
    // timer comes round again.
    if (m_link.Probe().closing) {
        return;
    }
    switch (timerId) {
        case TIMER_COM_PROBE:
            m_link.ComProbeTick();
            break;
        case TIMER_HEARTBEAT:
            m_link.HeartbeatTick();
            break;
        case TIMER_REQUERY:
            RequeryTick();
            break;
        case TIMER_USB_RETRY:
            m_link.SearchReader();
            break;
        case TIMER_USB_HANDSHAKE:
            m_link.HandshakeTick();
            break;
        case TIMER_CARD_TEXT:
            m_cards.Tick();
            break;
        default:
            break;
    }
}

void CTarvikDlg::RequeryTick() {
    const DeviceFrame query = ReadConfigFrame();
    if (m_link.Probe().comOpen) {
        m_cards.SetTextMode(false);
        m_link.SendSerial(query.data(), query.size);
    } else {
        m_link.SendHidReport(query.data(), query.size);
    }
    m_settings.RequerySent();
}

void CTarvikDlg::OnSerialBytes(const std::uint8_t* bytes, std::size_t size) {
    OnSerialBytes(bytes, size, std::chrono::steady_clock::now());
}

void CTarvikDlg::OnSerialBytes(const std::uint8_t* bytes, std::size_t size, ReadTime readAt) {
    m_cards.SetReadAt(readAt);
    const unsigned link = m_link.Probe().linkCount;
    for (std::size_t i = 0; i < size && m_link.Probe().linkCount == link; ++i) {
        OnSerialByte(bytes[i]);
    }
}

void CTarvikDlg::OnSerialByte(std::uint8_t byte) {
    // A byte handed over while the port closes would otherwise complete a
    // connection on a port that is already given up.
    if (!m_link.Probe().closing) {
        m_cards.SerialByte(byte);
    }
}

void CTarvikDlg::OnHidReport(const std::uint8_t* report, unsigned linkGeneration) {
    OnHidReport(report, linkGeneration, std::chrono::steady_clock::now());
}

void CTarvikDlg::OnHidReport(const std::uint8_t* report, unsigned linkGeneration, ReadTime readAt) {
    // The report may have waited in the hand-over while its link was closed (switch,
    // removal, Close) or replaced by a new search; it belongs to no link now.
    if (!m_link.IsOpenUsbLink(linkGeneration)) {
        return;
    }
    m_cards.SetReadAt(readAt);
    m_cards.HidReport(report);
}

void CTarvikDlg::OnHidReport(const std::uint8_t* report) {
    m_cards.SetReadAt(std::chrono::steady_clock::now());
    m_cards.HidReport(report);
}

}  // namespace tarvik
