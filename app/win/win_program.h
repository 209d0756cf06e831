#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "app/win/win_controls.h"

namespace tarvik {

class CTarvikDlg;
class CardDetails;
class HidBackend;
class HidReaderLink;
class PortLister;
class SerialPort;
namespace sim {
class SimHidBackend;
}  // namespace sim

namespace win {

class CardDetailsBox;

struct WinProgramOptions {
    std::vector<std::string> ports;  // COM names; empty: the system's list
    bool simulate = false;           // the built-in simulated reader on USB
    std::string encoding;            // empty: the system's ANSI code page
};

// The Win32 window: dialog 102 built from the template table, its message map onto
// the dialog logic, the links handing their data over with blocking messages.
class WinProgram {
  public:
    WinProgram(HINSTANCE instance, const WinProgramOptions& options);
    ~WinProgram();
    WinProgram(const WinProgram&) = delete;
    WinProgram& operator=(const WinProgram&) = delete;

    // Empty when the program can run; else why not.
    const std::string& Error() const { return m_error; }
    // Shows the dialog and runs it modally until the Close sequence ends it.
    int Run();

  private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnInitDialog();
    void OnCommand(int id, int code);
    bool OnSysCommand(UINT command);
    bool OnPaint();
    void OnContextMenu(LPARAM at);
    INT_PTR OnCtlColor(UINT message, WPARAM wParam, LPARAM lParam);
    void OnDeviceChange(WPARAM change, LPARAM data);
    // Keys the dialog manager would take otherwise: F6 (and F5 with the simulated
    // reader). True when the message was used.
    bool PreTranslate(const MSG& msg);
    void ShowAbout();
    bool SwipeTestCard();
    void ShowApplicationError(const std::string& text);
    void ShutDown();

    HINSTANCE m_instance;
    std::string m_error;
    bool m_simulate;
    DWORD m_uiThread;
    bool m_ending = false;
    HICON m_icon = nullptr;
    HICON m_smallIcon = nullptr;
    HDEVNOTIFY m_deviceNotify = nullptr;

    std::shared_ptr<TextCodec> m_codec;
    std::unique_ptr<Win32Controls> m_controls;
    sim::SimHidBackend* m_simHid = nullptr;  // owned by m_hidBackend when simulating
    std::unique_ptr<PortLister> m_ports;
    std::unique_ptr<HidBackend> m_hidBackend;
    std::unique_ptr<SerialPort> m_serial;
    std::unique_ptr<HidReaderLink> m_hid;
    std::unique_ptr<CardDetails> m_cardDetails;
    std::unique_ptr<CardDetailsBox> m_cardBox;
    std::unique_ptr<CTarvikDlg> m_dlg;
};

}  // namespace win
}  // namespace tarvik
