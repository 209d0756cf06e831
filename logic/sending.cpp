#include <algorithm>
#include <cstring>

#include "logic/tarvik_dlg.h"

namespace tarvik {

namespace {

constexpr int kReportPauseMs = 300;

}  // namespace

void CTarvikDlg::SendFrame(const std::uint8_t* bytes, std::size_t count) {
    if (m_comOpen) {
        SendSerial(bytes, count);
        return;
    }
    if (count <= kHidPayloadSize) {
        SendHidReport(bytes, count);
        return;
    }
    // A frame longer than one report goes out in 64-byte pieces, the last one
    // padded with zeros. The reader takes a piece only after it has handled the
    // previous one, and the link refuses a write while one is in flight, so the
    // pieces are spaced out.
    for (std::size_t offset = 0; offset < count; offset += kHidPayloadSize) {
        const std::size_t n = std::min(kHidPayloadSize, count - offset);
        std::uint8_t piece[kHidPayloadSize] = {};
        std::memcpy(piece, bytes + offset, n);
        SendHidReport(piece, kHidPayloadSize);
        if (offset + kHidPayloadSize < count) {
            m_controls.Pause(kReportPauseMs);
        }
    }
}

void CTarvikDlg::SendSerial(const std::uint8_t* bytes, std::size_t count) {
    m_serial.Write(bytes, count);
}

void CTarvikDlg::SendHidReport(const std::uint8_t* bytes, std::size_t count) {
    count = std::min(count, kHidPayloadSize);
    if (count > 0) {
        std::memcpy(g_hidOutReport.data() + 1, bytes, count);
    }
    m_hid.WriteHidReport(g_hidOutReport.data());
}

}  // namespace tarvik
