#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fakes.h"
#include "logic/control_ids.h"
#include "logic/tarvik_dlg.h"
#include "protocol/affix.h"
#include "protocol/frames.h"
#include "sim/reader_wire.h"

namespace tarvik {

// The few states a test sets up directly, standing for a history it does not replay.
struct DialogTestAccess {
    static CTarvikDlg::CardLog& Log(CTarvikDlg& d) { return d.m_cards.m_log; }
    static CTarvikDlg::PendingRequests& Pending(CTarvikDlg& d) { return d.m_settings.m_pending; }
    static CTarvikDlg::UsbLinkState& Usb(CTarvikDlg& d) { return d.m_link.m_usb; }
};

}  // namespace tarvik

namespace tarvik::test {

inline Bytes Hex(const std::string& text) {
    Bytes out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == ' ') {
            ++pos;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(pos, 2), nullptr, 16)));
        pos += 2;
    }
    return out;
}

template <typename Frame>
Bytes ToBytes(const Frame& f) {
    return Bytes(f.begin(), f.end());
}

inline Bytes Ascii(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A frame as the reader sends it (the simulated reader's own encoder): 0xAA inside
// length, address, command and data goes out as AA 00.
inline Bytes ReaderFrame(std::uint16_t command, const Bytes& data) {
    return sim::wire::ReaderFrame(0x01, command, data);
}

struct Affixes {
    std::array<std::string, 6> texts;
    std::array<bool, 3> enter{};
};

// The data of a configuration response.
inline Bytes ConfigData(std::uint8_t format, std::uint8_t buzzer, std::uint8_t t1, std::uint8_t t2,
                        std::uint8_t t3, std::uint8_t swipeEnter, const Affixes& affixes = {}) {
    Bytes data = {format, buzzer, t1, t2, t3, swipeEnter};
    AffixBlock block{};
    for (int k = 1; k <= 6; ++k) {
        EncodeAffixField(block, k, affixes.texts[static_cast<std::size_t>(k - 1)],
                         k % 2 == 0 && affixes.enter[static_cast<std::size_t>(k / 2 - 1)]);
    }
    data.insert(data.end(), block.begin(), block.end());
    return data;
}

inline Bytes Ack(std::uint16_t command, std::uint8_t result) {
    return ReaderFrame(command, {result});
}

inline const Bytes& ConfigQuery() {
    static const Bytes q = Hex("AA BB 00 05 01 00 00 01 AB");
    return q;
}

constexpr int kSettingsControls[] = {
    IDC_FORMAT_ISO,  IDC_FORMAT_AAMVA,  IDC_FORMAT_CADMV,  IDC_BUZZER_ON,     IDC_BUZZER_OFF,
    IDC_RESET,       IDC_AFFIX_SETUP,   IDC_T1_ENTER,      IDC_T2_ENTER,      IDC_T3_ENTER,
    IDC_SWIPE_ENTER, IDC_TRACK1_ENABLE, IDC_TRACK2_ENABLE, IDC_TRACK3_ENABLE, IDC_T1_PREFIX,
    IDC_T1_SUFFIX,   IDC_T2_PREFIX,     IDC_T2_SUFFIX,     IDC_T3_PREFIX,     IDC_T3_SUFFIX};
constexpr int kBuzzTimeControls[] = {IDC_BUZZ_TIME, IDC_BUZZ_TIME_SETUP, IDC_ALARM,
                                     IDC_BUZZ_TIME_OFF};

constexpr char kComTimeOutBox[] =
    "Check whether the device is connected to the \r\ncomputer.The serial port may be occupied.";

// A dialog over in-memory controls and fake links, initialised as at start.
class DialogTest : public ::testing::Test, protected FreshDialog {
  protected:
    void TearDown() override {
        // Card data never reaches the trace.
        for (const std::string& line : ui.traces) {
            EXPECT_TRUE(line == "init disconnect" || line == "heartNumber disconnect") << line;
        }
    }

    // All in one hand-over, as one read of the port returns them.
    void Serial(const Bytes& bytes) { dlg.OnSerialBytes(bytes.data(), bytes.size()); }
    void Serial(const std::string& text) { Serial(Ascii(text)); }

    // Sends bytes as input reports of 64, the last one padded with zeros.
    void Usb(const Bytes& bytes) {
        for (std::size_t at = 0; at < bytes.size(); at += kHidPayloadSize) {
            std::array<std::uint8_t, kHidPayloadSize + 1> report{};
            std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.begin() +
                          static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + kHidPayloadSize)),
                      report.begin());
            dlg.OnHidReport(report.data());
        }
    }
    void UsbText(const std::string& text) { Usb(Ascii(text)); }

    void Tick(int timerId, int times = 1) {
        for (int i = 0; i < times; ++i) {
            dlg.OnTimer(timerId);
        }
    }
    // The line stays quiet: card text waiting is shown, an open USB block closed.
    void Quiet() { Tick(TIMER_CARD_TEXT, 2); }

    // Probes one port that answers, up to the completed connection.
    void ConnectCom(const Bytes& config = ConfigData(0, 1, 1, 1, 1, 0)) {
        ports.names = {"/dev/ttyUSB0"};
        ports.count = 2;
        serial.answering = {"/dev/ttyUSB0"};
        dlg.OnComSwitch();
        Tick(TIMER_COM_PROBE);
        Serial(ReaderFrame(CMD_READ_CONFIG, config));
        ASSERT_TRUE(dlg.Probe().comOpen);
        ASSERT_EQ(ui.GetText(IDC_COM_SWITCH), "OFF");
    }

    void ConnectUsb(const Bytes& config = ConfigData(0, 1, 1, 1, 1, 0)) {
        hid.script = {true};
        dlg.OnUsbSwitch();
        Usb(ReaderFrame(CMD_READ_CONFIG, config));
        ASSERT_EQ(ui.GetText(IDC_USB_SWITCH), "OFF");
    }

    std::string Display() const { return ui.GetText(IDC_DATA_DISPLAY); }
    std::string Notice() const { return ui.GetText(IDC_NOTIFY_TEXT); }
};

}  // namespace tarvik::test
