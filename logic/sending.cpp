#include <algorithm>
#include <cstring>

#include "link/report_pacing.h"
#include "logic/tarvik_dlg.h"

namespace tarvik {

void CTarvikDlg::SendFrame(const std::uint8_t* bytes, std::size_t count) {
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

void CTarvikDlg::SendSerial(const std::uint8_t* bytes, std::size_t count) {
    m_serial.Write(bytes, count);
}

void CTarvikDlg::SendHidReport(const std::uint8_t* bytes, std::size_t count) {
    count = std::min(count, kHidPayloadSize);
    if (count > 0) {
        std::memcpy(m_usb.outReport.data() + 1, bytes, count);
    }
    m_hid.WriteHidReport(m_usb.outReport.data());
}

}  // namespace tarvik
