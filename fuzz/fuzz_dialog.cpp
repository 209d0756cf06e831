// Drives the dialog logic with a stream of events taken from the input: serial
// bytes and USB reports (raw, or well-formed reader frames so the fuzzer gets past
// the checksums), timer ticks, clicks on enabled controls, edits, device changes.
// After every event the dialog's invariants are checked.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "logic/control_ids.h"
#include "logic/tarvik_dlg.h"
#include "protocol/stream_splitter.h"
#include "sim/reader_wire.h"
#include "tests/logic/fakes.h"

namespace {

using tarvik::CTarvikDlg;
using namespace tarvik::test;

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// Reads the input front to back; past its end every read gives 0.
class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool Done() const { return m_at >= m_size; }
    std::uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::vector<std::uint8_t> Bytes(std::size_t n) {
        n = std::min(n, m_size - std::min(m_at, m_size));
        std::vector<std::uint8_t> out(m_data + m_at, m_data + m_at + n);
        m_at += n;
        return out;
    }

  private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// Every byte the dialog's splitter was fed, and every part it made of them, in order.
struct Ledger : tarvik::StreamSplitter::Tap {
    void Fed(const std::uint8_t* bytes, std::size_t size) override {
        fed.insert(fed.end(), bytes, bytes + size);
    }
    void Split(Part, const std::uint8_t* bytes, std::size_t size) override {
        Check(size > 0);
        out.insert(out.end(), bytes, bytes + size);
    }
    std::vector<std::uint8_t> fed;
    std::vector<std::uint8_t> out;
};

struct Click {
    int id;
    void (CTarvikDlg::*handler)();  // nullptr: a setting control
    bool checkBox;                  // the window toggles it before the handler runs
};

const Click kClicks[] = {
    {tarvik::IDC_COM_SWITCH, &CTarvikDlg::OnComSwitch, false},
    {tarvik::IDC_USB_SWITCH, &CTarvikDlg::OnUsbSwitch, false},
    {tarvik::IDC_CLEAR, &CTarvikDlg::OnClear, false},
    {tarvik::IDC_RESET, &CTarvikDlg::OnRestoreDefaults, false},
    {tarvik::IDC_AFFIX_SETUP, &CTarvikDlg::OnAffixSetUp, false},
    {tarvik::IDC_FORMAT_ISO, nullptr, false},
    {tarvik::IDC_FORMAT_AAMVA, nullptr, false},
    {tarvik::IDC_FORMAT_CADMV, nullptr, false},
    {tarvik::IDC_BUZZER_ON, nullptr, false},
    {tarvik::IDC_BUZZER_OFF, nullptr, false},
    {tarvik::IDC_BUZZ_TIME_OFF, &CTarvikDlg::OnBuzzTimeOff, false},
    {tarvik::IDC_BUZZ_TIME_SETUP, &CTarvikDlg::OnBuzzTimeSetup, false},
    {tarvik::IDC_ALARM, &CTarvikDlg::OnAlarm, false},
    {tarvik::IDC_SWIPE_ENTER, nullptr, true},
    {tarvik::IDC_T1_ENTER, &CTarvikDlg::OnIgnoredCommand, true},
    {tarvik::IDC_T2_ENTER, &CTarvikDlg::OnIgnoredCommand, true},
    {tarvik::IDC_T3_ENTER, &CTarvikDlg::OnIgnoredCommand, true},
    {tarvik::IDC_CLOSE, &CTarvikDlg::OnCancel, false},
};

const int kEdits[] = {tarvik::IDC_T1_PREFIX, tarvik::IDC_T1_SUFFIX, tarvik::IDC_T2_PREFIX,
                      tarvik::IDC_T2_SUFFIX, tarvik::IDC_T3_PREFIX, tarvik::IDC_T3_SUFFIX,
                      tarvik::IDC_BUZZ_TIME};

const int kTrackLists[] = {tarvik::IDC_TRACK1_ENABLE, tarvik::IDC_TRACK2_ENABLE,
                           tarvik::IDC_TRACK3_ENABLE};

struct Harness : FreshDialog {
    Harness() {
        ports.names = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
        ports.count = 2;
        serial.answering = {"/dev/ttyUSB0"};
        serial.refused = {{"/dev/ttyUSB1", EACCES}};
        dlg.SetDeviceGroupLookup([](const std::string&) { return std::string("dialout"); });
    }

    int switchPresses = 0;

    void Serial(const std::vector<std::uint8_t>& bytes) {
        // A port delivers bytes only while it is open.
        for (std::size_t i = 0; i < bytes.size() && serial.isOpen; ++i) {
            dlg.OnSerialByte(bytes[i]);
            Invariants();
        }
    }
    void Usb(const std::vector<std::uint8_t>& bytes) {
        for (std::size_t at = 0; at < bytes.size() && hid.open; at += tarvik::kHidPayloadSize) {
            // 64 bytes and the zero the link puts behind them.
            std::uint8_t report[tarvik::kHidPayloadSize + 1] = {};
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        std::min(tarvik::kHidPayloadSize, bytes.size() - at), report);
            dlg.OnHidReport(report);
            Invariants();
        }
    }

    void Invariants() {
        const std::string com = ui.GetText(tarvik::IDC_COM_SWITCH);
        const std::string usb = ui.GetText(tarvik::IDC_USB_SWITCH);
        // A switch captioned "OFF" belongs to a link that is open; never both. (Once
        // the Close sequence has ended the dialog, its captions are gone with it.)
        Check(com == "ON" || com == "OFF");
        Check(usb == "ON" || usb == "OFF");
        if (!ui.ended) {
            Check(com != "OFF" || (dlg.Probe().comOpen && serial.isOpen));
            Check(usb != "OFF" || hid.open);
            Check(com != "OFF" || usb != "OFF");
        }
        // One "Application Error" box per connection the operator asks for.
        Check(std::count_if(ui.boxes.begin(), ui.boxes.end(), [](const FakeControls::Box& b) {
                  return b.title == "Application Error";
              }) <= switchPresses);
        // No request outlives its link.
        if (!ui.ended && !dlg.Probe().comOpen && !hid.open) {
            Check(!dlg.Pending().reset && !ui.Running(tarvik::TIMER_REQUERY));
        }
        // Card data never reaches a trace line.
        for (const std::string& line : ui.traces) {
            Check(line == "init disconnect" || line == "heartNumber disconnect");
        }
        Check(dlg.Log().textLen >= 0 &&
              dlg.Log().textLen < static_cast<int>(tarvik::kCardTextSize));
        Check(dlg.Log().text[tarvik::kCardTextSize - 1] == 0);
        Check(dlg.Log().swipeCount >= 0 && dlg.Log().swipeCount <= tarvik::kMaxSwipeBlocks);
        Check(dlg.Parser().Count() <= tarvik::FrameParser::kBufferSize);
        // Nothing the host sends is longer than its longest frame.
        for (const auto& w : serial.writes) {
            Check(w.size() <= tarvik::kLongestHostFrame);
        }
        for (const auto& r : hid.reports) {
            Check(r[0] == 0);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Harness h;
    Ledger ledger;
    h.dlg.SetSplitTap(&ledger);
    Input in(data, size);
    int events = 0;
    while (!in.Done() && !h.ui.ended && ++events <= 400) {
        const std::uint8_t op = in.Byte();
        switch (op % 10) {
            case 0:  // raw serial bytes
                h.Serial(in.Bytes(in.Byte() % 32));
                break;
            case 1: {  // a reader frame over the serial line
                const std::uint8_t command = in.Byte() % 12;
                const std::size_t n = command == 0 ? 150 : in.Byte() % 8;
                h.Serial(tarvik::sim::wire::ReaderFrame(0x01, command, in.Bytes(n)));
                break;
            }
            case 2:  // one raw report
                h.Usb(in.Bytes(tarvik::kHidPayloadSize));
                break;
            case 3: {  // a reader frame over USB, after a few bytes of stream
                const std::uint8_t command = in.Byte() % 12;
                const std::size_t n = command == 0 ? 150 : in.Byte() % 8;
                std::vector<std::uint8_t> stream = in.Bytes(in.Byte() % 4);
                const auto frame = tarvik::sim::wire::ReaderFrame(0x01, command, in.Bytes(n));
                stream.insert(stream.end(), frame.begin(), frame.end());
                h.Usb(stream);
                break;
            }
            case 4: {  // a timer tick, only of a running timer
                const int id = 1 + in.Byte() % 6;
                if (h.ui.Running(id)) {
                    h.dlg.OnTimer(id);
                }
                break;
            }
            case 5:
            case 6: {  // a click on an enabled control
                const Click& c = kClicks[in.Byte() % (sizeof kClicks / sizeof kClicks[0])];
                if (h.ui.IsEnabled(c.id)) {
                    if (c.checkBox) {
                        h.ui.SetCheck(c.id, !h.ui.GetCheck(c.id));
                    }
                    if (c.id == tarvik::IDC_COM_SWITCH || c.id == tarvik::IDC_USB_SWITCH) {
                        ++h.switchPresses;
                    }
                    if (c.handler != nullptr) {
                        (h.dlg.*c.handler)();
                    } else {
                        h.dlg.OnSettingControl(c.id);
                    }
                }
                break;
            }
            case 7: {  // the operator picks an entry of a track list
                const std::uint8_t b = in.Byte();
                const int list = kTrackLists[b % 3];
                if (h.ui.IsEnabled(list)) {
                    h.ui.SelectItem(list, (b >> 2) & 1);
                    h.dlg.OnSettingControl(list);
                }
                break;
            }
            case 8: {  // typing into an edit
                const int id = kEdits[in.Byte() % (sizeof kEdits / sizeof kEdits[0])];
                const auto text = in.Bytes(in.Byte() % 24);
                if (h.ui.IsEnabled(id)) {
                    h.ui.SetText(id, std::string(text.begin(), text.end()));
                }
                break;
            }
            case 9: {  // the reader is found or not, comes or goes; other devices change
                const std::uint8_t b = in.Byte();
                h.hid.foundByDefault = (b & 1) != 0;
                h.hid.openRefusal = (b & 8) != 0 ? EACCES : 0;
                if ((b & 16) != 0) {  // a write of this or an earlier link failed
                    h.dlg.OnUsbWriteFailed(h.hid.generation - (b >> 6), "WriteFile() failed");
                    break;
                }
                const tarvik::DeviceEvent ev =
                    (b & 2) ? tarvik::DeviceEvent::Removal : tarvik::DeviceEvent::Arrival;
                const std::string path = (b & 4) ? h.hid.readerPath : "/dev/hidraw9";
                h.hid.sequence += (b >> 5) & 1;
                h.dlg.OnDeviceChange(ev, path, h.hid.sequence - ((b >> 6) & 1));
                break;
            }
        }
        h.Invariants();
        // Only a candidate still undecided is held back.
        Check(ledger.out.size() <= ledger.fed.size() &&
              ledger.fed.size() - ledger.out.size() <= tarvik::StreamSplitter::kMaxCandidate);
        Check(std::equal(ledger.out.begin(), ledger.out.end(), ledger.fed.begin()));
    }
    // A quiet line decides what is still held: text handed out and frames taken give
    // back exactly what came, nothing lost and nothing made up.
    if (!h.ui.ended) {
        h.dlg.OnTimer(tarvik::TIMER_CARD_TEXT);
        h.dlg.OnTimer(tarvik::TIMER_CARD_TEXT);
        const bool frameModeLeft = ledger.out.size() != ledger.fed.size();
        // A candidate begun while an answer was awaited is not held to a time; its bytes
        // are then all that may still wait.
        Check(!frameModeLeft || ledger.fed[ledger.out.size()] == 0xAA);
    }
    return 0;
}
