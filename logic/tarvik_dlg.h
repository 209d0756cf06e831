#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "link/hid_link.h"
#include "link/serial_link.h"
#include "logic/controls.h"

namespace tarvik {

// Everything the main dialog decides: link state, the sending rule, response
// handling, settings commands, connection supervision and receive routing. The
// window calls the handlers on its UI thread; the links and the window are reached
// only through the seams given to the constructor.
class CTarvikDlg {
public:
    CTarvikDlg(Controls& controls, SerialLink& serial, PortLister& ports, HidLink& hid);

    // The logic part of the dialog's initialisation: fills and limits the controls,
    // applies the disconnected control set and clears the flags. Opens no link.
    void InitDialog();

    // Sending and control sets.
    void SendFrame(const std::uint8_t* bytes, std::size_t count);
    void EnableSettingsControls();
    void ResetToDisconnected();

    // Acts on the parser's record when it holds a complete frame.
    void HandleResponse();

    // Settings commands.
    void OnRestoreDefaults();
    void OnTrack1Change();
    void OnTrack2Change();
    void OnTrack3Change();
    void OnAffixSetUp();
    void OnFormatIso();
    void OnFormatAamva();
    void OnFormatCadmv();
    void OnBuzzerOn();
    void OnBuzzerOff();
    void OnSwipeEnter();
    void OnBuzzTimeOff();
    void OnBuzzTimeSetup();
    void OnAlarm();
    void OnIgnoredCommand() {}
    void OnOK() {}

    // Connection supervision.
    void OnComSwitch();
    void OnUsbSwitch();
    void OnTimer(int timerId);
    void OnDeviceChange(DeviceEvent event, const std::string& path);
    // The Close sequence: Close button, Escape, the title-bar close box.
    void OnCancel();

    // Receive routing.
    void OnSerialByte(std::uint8_t byte);
    // 64 bytes of one input report.
    void OnHidReport(const std::uint8_t* report);
    void OnClear();
};

}  // namespace tarvik
