#include "app/win/win_program.h"

// clang-format off
#include <windows.h>
#include <dbt.h>
#include <windowsx.h>
// MinGW's HID headers do not declare their functions extern "C" themselves.
extern "C" {
#include <hidsdi.h>
}
// clang-format on

#include <cstring>
#include <utility>

#include "app/layout.h"
#include "app/win/caption_room.h"
#include "app/win/card_details_box.h"
#include "app/win/dialog_template.h"
#include "app/win/placement.h"
#include "link/hid_reader_link.h"
#include "link/platform_links.h"
#include "link/port_error.h"
#include "link/win/win_error.h"
#include "logic/card_details.h"
#include "logic/control_ids.h"
#include "logic/tarvik_dlg.h"
#include "sim/sim_hid_backend.h"

namespace tarvik::win {

namespace {

// Messages of the worker threads, as the dialog's message map names them.
constexpr UINT WM_SERIAL_BYTE = WM_USER + 7;   // 1031: wParam size, lParam bytes
constexpr UINT WM_HID_REPORT = WM_USER + 120;  // 1144: wParam link, lParam 64 bytes
// Posted, never waited for.
constexpr UINT WM_APP_ERROR = WM_APP + 1;        // lParam: std::string* to show
constexpr UINT WM_APP_READER_GONE = WM_APP + 2;  // wParam: link generation
constexpr UINT WM_APP_SIM_DEVICE = WM_APP + 3;   // wParam: event, lParam: std::string* path
constexpr UINT WM_APP_USB_WRITE_FAILED =
    WM_APP + 4;                                 // wParam: link generation, lParam: std::string*
constexpr UINT WM_APP_USB_LISTED = WM_APP + 5;  // a search's list of HID interfaces is ready

// System menu commands beside the About item (low four bits clear).
constexpr UINT IDM_CARD_DETAILS = 0x0020;
constexpr UINT IDM_SIM_SWIPE = 0x0030;

// A test card number that no bank issues, in the layout of tracks 1 and 2.
constexpr char kTestCard[] =
    "%B4111111111111111^TEST/CARD^29121010000000000000?;4111111111111111=29121010000000000000?";

WinProgram* ProgramOf(HWND dialog) {
    return reinterpret_cast<WinProgram*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
}

// Handles what other threads have sent to this one while it waits for one of them.
void DispatchSent() {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

// A wheel turned over a track list that does not have the focus is no choice of the
// operator's: the list would pick an item and report it as chosen.
LRESULT CALLBACK ComboProc(HWND combo, UINT message, WPARAM wParam, LPARAM lParam) {
    auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(combo, GWLP_USERDATA));
    if (message == WM_MOUSEWHEEL && GetFocus() != combo) {
        return 0;
    }
    return CallWindowProcW(previous, combo, message, wParam, lParam);
}

std::shared_ptr<TextCodec> OpenCodec(const std::string& encoding, std::string& error) {
    std::shared_ptr<TextCodec> codec = TextCodec::Open(encoding, "UTF-8", error);
    if (!codec && encoding.empty()) {
        codec = TextCodec::Open("UTF-8", "UTF-8", error);
    }
    return codec;
}

struct AboutState {
    bool done = false;
};

}  // namespace

WinProgram::WinProgram(HINSTANCE instance, const WinProgramOptions& options)
    : m_instance(instance), m_simulate(options.simulate), m_uiThread(GetCurrentThreadId()) {
    m_codec = OpenCodec(options.encoding, m_error);
    if (!m_codec) {
        return;
    }
    m_error.clear();
    m_controls = std::make_unique<Win32Controls>(m_codec);

    if (options.simulate) {
        auto simHid = std::make_unique<sim::SimHidBackend>();
        simHid->AddReader();
        m_simHid = simHid.get();
        m_hidBackend = std::move(simHid);
    } else {
        m_hidBackend = MakeHidBackend();
    }
    m_ports = MakePortLister(options.ports);

    // The worker threads wait in SendMessage until the dialog has handled their data.
    SerialOwner serialOwner;
    serialOwner.onBytes = [this](const std::uint8_t* bytes, std::size_t size) {
        if (HWND dialog = m_controls->Dialog()) {
            SendMessageW(dialog, WM_SERIAL_BYTE, size, reinterpret_cast<LPARAM>(bytes));
        }
    };
    // The system's own words for its error, which a Windows user can look up.
    serialOwner.onError = [this](const PortFailure& failure) {
        std::string reason =
            failure.systemError != 0 ? SystemErrorText(failure.systemError) : std::string();
        if (reason.empty()) {
            reason = std::strerror(failure.error);
        }
        ShowApplicationError(ComposePortError(failure.call, reason, failure.portNumber));
    };
    serialOwner.dispatch = DispatchSent;
    m_serial = MakeSerialPort(std::move(serialOwner));

    HidOwner hidOwner;
    hidOwner.onReport = [this](const std::uint8_t* payload, unsigned linkGeneration) {
        if (HWND dialog = m_controls->Dialog()) {
            SendMessageW(dialog, WM_HID_REPORT, linkGeneration, reinterpret_cast<LPARAM>(payload));
        }
    };
    hidOwner.dispatch = DispatchSent;
    hidOwner.onGone = [this](unsigned linkGeneration) {
        if (HWND dialog = m_controls->Dialog()) {
            PostMessageW(dialog, WM_APP_READER_GONE, linkGeneration, 0);
        }
    };
    hidOwner.onSearchListed = [this] {
        if (HWND dialog = m_controls->Dialog()) {
            PostMessageW(dialog, WM_APP_USB_LISTED, 0, 0);
        }
    };
    // The logic shows one box per connection the operator asks for, not one per link.
    hidOwner.onError = [this](unsigned linkGeneration, const std::string& text) {
        HWND dialog = m_controls->Dialog();
        if (dialog == nullptr) {
            return;
        }
        auto* copy = new std::string(text);
        if (!PostMessageW(dialog, WM_APP_USB_WRITE_FAILED, linkGeneration,
                          reinterpret_cast<LPARAM>(copy))) {
            delete copy;
        }
    };
    m_hid = std::make_unique<HidReaderLink>(*m_hidBackend, std::move(hidOwner));

    m_dlg = std::make_unique<CTarvikDlg>(*m_controls, *m_serial, *m_ports, *m_hid);
    std::shared_ptr<TextCodec> codec = m_codec;
    m_dlg->SetCharacterStarts(
        [codec](std::string_view text) { return codec->CharacterStarts(text); });

    m_cardDetails = std::make_unique<CardDetails>(*m_controls);
    m_cardBox = std::make_unique<CardDetailsBox>(m_instance, *m_cardDetails, m_codec);
    m_cardDetails->onChange = [this] { m_cardBox->Refresh(); };
    m_dlg->SetCardTextObserver(m_cardDetails.get());
}

WinProgram::~WinProgram() {
    ShutDown();
}

void WinProgram::ShutDown() {
    if (m_ending) {
        return;
    }
    // From here on nothing reaches the dialog logic; the links are stopped while the
    // window still takes their last hand-overs.
    m_ending = true;
    if (m_hidBackend) {
        m_hidBackend->StopWatching();
    }
    if (m_serial) {
        m_serial->Close();
    }
    m_hid.reset();
    m_serial.reset();
    if (m_deviceNotify != nullptr) {
        UnregisterDeviceNotification(m_deviceNotify);
        m_deviceNotify = nullptr;
    }
    if (m_cardBox) {
        m_cardBox->Destroy();
    }
    if (m_controls && m_controls->Dialog() != nullptr) {
        HWND dialog = m_controls->Dialog();
        m_controls->SetDialog(nullptr);
        DestroyWindow(dialog);
    }
}

int WinProgram::Run() {
    m_icon = LoadIconW(m_instance, MAKEINTRESOURCEW(IDR_MAINFRAME));
    m_smallIcon = static_cast<HICON>(LoadImageW(m_instance, MAKEINTRESOURCEW(IDR_MAINFRAME),
                                                IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    if (m_smallIcon == nullptr) {
        m_smallIcon = m_icon;
    }
    const DialogTemplate dialogTemplate(MainDialogFrame(), kMainDialogControls.data(),
                                        kMainDialogControls.size());
    HWND dialog =
        CreateDialogIndirectParamW(m_instance, dialogTemplate.get(), nullptr,
                                   &WinProgram::DialogProc, reinterpret_cast<LPARAM>(this));
    if (dialog == nullptr) {
        return -1;
    }
    ShowWindow(dialog, SW_SHOW);

    // The modal loop: the dialog manager's keys, plus the program's own.
    MSG msg;
    while (!m_controls->Ended()) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            break;
        }
        if (PreTranslate(msg) || m_cardBox->IsDialogMessage(msg) ||
            IsDialogMessageW(dialog, &msg)) {
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    ShutDown();
    return IDCANCEL;
}

bool WinProgram::PreTranslate(const MSG& msg) {
    if (msg.message != WM_KEYDOWN || m_controls->Dialog() == nullptr) {
        return false;
    }
    if (GetAncestor(msg.hwnd, GA_ROOT) != m_controls->Dialog()) {
        return false;
    }
    if (msg.wParam == VK_F6) {
        m_cardBox->ShowMasked(m_controls->Dialog());
        return true;
    }
    // The About box as in the Qt window: F1, or the context menu.
    if (msg.wParam == VK_F1) {
        ShowAbout();
        return true;
    }
    if (msg.wParam == VK_F5 && m_simulate) {
        SwipeTestCard();
        return true;
    }
    return false;
}

bool WinProgram::SwipeTestCard() {
    if (m_simHid != nullptr && m_hid->IsOpen()) {
        return m_simHid->WithModel(sim::SimHidBackend::kDefaultReaderPath,
                                   [](sim::ReaderModel& m) { m.Swipe(kTestCard, false); });
    }
    return false;
}

void WinProgram::ShowApplicationError(const std::string& text) {
    // Shown on the UI thread; a worker thread does not wait for the box.
    if (GetCurrentThreadId() == m_uiThread) {
        if (!m_ending) {
            m_controls->ShowApplicationError(text);
        }
        return;
    }
    HWND dialog = m_controls->Dialog();
    if (dialog == nullptr) {
        return;
    }
    auto* copy = new std::string(text);
    if (!PostMessageW(dialog, WM_APP_ERROR, 0, reinterpret_cast<LPARAM>(copy))) {
        delete copy;
    }
}

INT_PTR CALLBACK WinProgram::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
        auto* self = reinterpret_cast<WinProgram*>(lParam);
        self->m_controls->SetDialog(dialog);
        self->OnInitDialog();
        // No caption cut in the font at hand, then centred as the dialog framework
        // centres a modal dialog whose template sits at 0,0.
        FitToFont(dialog, kMainDialogControls.data(), kMainDialogControls.size(), kMainDialogWidth,
                  kMainDialogHeight);
        CentreInWorkArea(dialog);
        return TRUE;  // the dialog manager sets the focus
    }
    WinProgram* self = ProgramOf(dialog);
    if (self == nullptr) {
        return FALSE;
    }
    return self->OnMessage(message, wParam, lParam);
}

void WinProgram::OnInitDialog() {
    HWND dialog = m_controls->Dialog();
    // The About item, and the program's own two, on the system menu.
    if (HMENU menu = GetSystemMenu(dialog, FALSE)) {
        wchar_t about[64] = {};
        if (LoadStringW(m_instance, IDS_ABOUTBOX, about, 64) > 0) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, about);
        }
        AppendMenuW(menu, MF_STRING, IDM_CARD_DETAILS, L"Card details\tF6");
        if (m_simulate) {
            AppendMenuW(menu, MF_STRING, IDM_SIM_SWIPE,
                        L"Swipe a test card (simulated reader)\tF5");
        }
    }
    SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
    SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon));

    for (int id : {IDC_TRACK1_ENABLE, IDC_TRACK2_ENABLE, IDC_TRACK3_ENABLE}) {
        HWND combo = GetDlgItem(dialog, id);
        const LONG_PTR previous =
            SetWindowLongPtrW(combo, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ComboProc));
        SetWindowLongPtrW(combo, GWLP_USERDATA, previous);
    }

    m_dlg->InitDialog();
    m_hid->StartHidThreads();
    if (m_simulate) {
        // The simulated reader's plugging arrives from its own thread.
        m_hidBackend->StartWatching([dialog](DeviceEvent event, const std::string& path) {
            auto* copy = new std::string(path);
            if (!PostMessageW(dialog, WM_APP_SIM_DEVICE, static_cast<WPARAM>(event),
                              reinterpret_cast<LPARAM>(copy))) {
                delete copy;
            }
        });
    } else {
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        HidD_GetHidGuid(&filter.dbcc_classguid);
        m_deviceNotify = RegisterDeviceNotificationW(dialog, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    }
}

INT_PTR WinProgram::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND dialog = m_controls->Dialog();
    switch (message) {
        case WM_SYSCOMMAND:
            if (OnSysCommand(static_cast<UINT>(wParam))) {
                SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
                return TRUE;
            }
            return FALSE;
        case WM_PAINT:
            return OnPaint() ? TRUE : FALSE;
        case WM_CONTEXTMENU:
            OnContextMenu(lParam);
            return TRUE;
        case WM_QUERYDRAGICON:
            return reinterpret_cast<INT_PTR>(m_icon);
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
            return OnCtlColor(message, wParam, lParam);
        case WM_TIMER:
            if (!m_ending && !m_controls->Ended()) {
                m_dlg->OnTimer(static_cast<int>(wParam));
            }
            return TRUE;
        case WM_SERIAL_BYTE:
            if (!m_ending) {
                m_dlg->OnSerialBytes(reinterpret_cast<const std::uint8_t*>(lParam),
                                     static_cast<std::size_t>(wParam));
            }
            SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
            return TRUE;
        case WM_DEVICECHANGE:
            OnDeviceChange(wParam, lParam);
            SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
            return TRUE;
        case WM_HID_REPORT:
            if (!m_ending) {
                m_dlg->OnHidReport(reinterpret_cast<const std::uint8_t*>(lParam),
                                   static_cast<unsigned>(wParam));
            }
            SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
            return TRUE;
        case WM_APP_ERROR: {
            std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lParam));
            if (!m_ending) {
                m_controls->ShowApplicationError(*text);
            }
            return TRUE;
        }
        case WM_APP_READER_GONE:
            if (!m_ending) {
                m_dlg->OnUsbReaderGone(static_cast<unsigned>(wParam));
            }
            return TRUE;
        case WM_APP_USB_WRITE_FAILED: {
            std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lParam));
            if (!m_ending) {
                m_dlg->OnUsbWriteFailed(static_cast<unsigned>(wParam), *text);
            }
            return TRUE;
        }
        case WM_APP_USB_LISTED:
            if (!m_ending) {
                m_dlg->OnUsbSearchListed();
            }
            return TRUE;
        case WM_APP_SIM_DEVICE: {
            std::unique_ptr<std::string> path(reinterpret_cast<std::string*>(lParam));
            if (!m_ending) {
                m_dlg->OnDeviceChange(static_cast<DeviceEvent>(wParam), *path);
            }
            return TRUE;
        }
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        default:
            return FALSE;
    }
}

// The message map's controls, in its order.
void WinProgram::OnCommand(int id, int code) {
    if (m_ending || m_controls->Ended()) {
        return;
    }
    CTarvikDlg& dlg = *m_dlg;
    if (code == CBN_SELCHANGE) {
        switch (id) {
            case IDC_TRACK1_ENABLE:
                return dlg.OnTrack1Change();
            case IDC_TRACK2_ENABLE:
                return dlg.OnTrack2Change();
            case IDC_TRACK3_ENABLE:
                return dlg.OnTrack3Change();
            default:
                return;
        }
    }
    if (code == EN_CHANGE) {
        m_controls->AffixEdited(id);
        return dlg.OnIgnoredCommand();  // IDC_T1_PREFIX, IDC_DATA_DISPLAY
    }
    if (code != BN_CLICKED) {
        return;
    }
    switch (id) {
        case IDOK:
            return;     // Enter never closes the dialog
        case IDCANCEL:  // Escape, the close box, Alt+F4
        case IDC_CLOSE:
            return dlg.OnCancel();
        case IDC_CLEAR:
            return dlg.OnClear();
        case IDC_COM_SWITCH:
            return dlg.OnComSwitch();
        case IDC_USB_SWITCH:
            return dlg.OnUsbSwitch();
        case IDC_RESET:
            return dlg.OnRestoreDefaults();
        case IDC_AFFIX_SETUP:
            return dlg.OnAffixSetUp();
        case IDC_FORMAT_ISO:
            return dlg.OnFormatIso();
        case IDC_FORMAT_AAMVA:
            return dlg.OnFormatAamva();
        case IDC_FORMAT_CADMV:
            return dlg.OnFormatCadmv();
        case IDC_BUZZER_ON:
            return dlg.OnBuzzerOn();
        case IDC_BUZZER_OFF:
            return dlg.OnBuzzerOff();
        case IDC_BUZZ_TIME_OFF:
            return dlg.OnBuzzTimeOff();
        case IDC_BUZZ_TIME_SETUP:
            return dlg.OnBuzzTimeSetup();
        case IDC_ALARM:
            return dlg.OnAlarm();
        case IDC_SWIPE_ENTER:
            return dlg.OnSwipeEnter();
        case IDC_T1_ENTER:
        case IDC_T2_ENTER:
        case IDC_T3_ENTER:
        case IDC_CLOSE_GROUP:
            return dlg.OnIgnoredCommand();
        default:
            return;  // Type(+) and Type(#) have no handler
    }
}

bool WinProgram::OnSysCommand(UINT command) {
    switch (command & 0xFFF0) {
        case IDM_ABOUTBOX:
            ShowAbout();
            return true;
        case IDM_CARD_DETAILS:
            m_cardBox->ShowMasked(m_controls->Dialog());
            return true;
        case IDM_SIM_SWIPE:
            SwipeTestCard();
            return true;
        default:
            return false;  // minimise, move, close: the system's
    }
}

// A right-click on the dialog (or Shift+F10) offers the About item, as the Qt
// window's context menu does.
void WinProgram::OnContextMenu(LPARAM at) {
    HWND dialog = m_controls->Dialog();
    HMENU menu = CreatePopupMenu();
    if (menu == nullptr) {
        return;
    }
    wchar_t about[64] = {};
    if (LoadStringW(m_instance, IDS_ABOUTBOX, about, 64) > 0) {
        AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, about);
    }
    POINT p{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
    if (p.x == -1 && p.y == -1) {  // from the keyboard: at the dialog's top left
        p = {0, 0};
        ClientToScreen(dialog, &p);
    }
    const UINT chosen = static_cast<UINT>(TrackPopupMenu(
        menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, p.x, p.y, 0, dialog, nullptr));
    DestroyMenu(menu);
    if (chosen == IDM_ABOUTBOX) {
        ShowAbout();
    }
}

bool WinProgram::OnPaint() {
    HWND dialog = m_controls->Dialog();
    if (!IsIconic(dialog)) {
        return false;
    }
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(dialog, &ps);
    SendMessageW(dialog, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    const int cx = GetSystemMetrics(SM_CXICON);
    const int cy = GetSystemMetrics(SM_CYICON);
    RECT rect;
    GetClientRect(dialog, &rect);
    const int x = (rect.right - rect.left - cx + 1) / 2;
    const int y = (rect.bottom - rect.top - cy + 1) / 2;
    DrawIcon(dc, x, y, m_icon);
    EndPaint(dialog, &ps);
    return true;
}

INT_PTR WinProgram::OnCtlColor(UINT message, WPARAM wParam, LPARAM lParam) {
    // The system's brush and colours, then the text colour of a few controls.
    HWND dialog = m_controls->Dialog();
    const LRESULT brush = DefWindowProcW(dialog, message, wParam, lParam);
    const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
    for (const ControlSpec& spec : kMainDialogControls) {
        if (spec.id == id && spec.id >= 0) {
            if (spec.colour == TextColour::Blue) {
                SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 250));
            } else if (spec.colour == TextColour::Red) {
                SetTextColor(reinterpret_cast<HDC>(wParam), RGB(250, 0, 0));
            }
            break;
        }
    }
    return static_cast<INT_PTR>(brush);
}

void WinProgram::OnDeviceChange(WPARAM change, LPARAM data) {
    if (m_ending) {
        return;
    }
    DeviceEvent event = DeviceEvent::Other;
    std::string path;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    if ((change == DBT_DEVICEARRIVAL || change == DBT_DEVICEREMOVECOMPLETE) && header != nullptr &&
        header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE &&
        header->dbch_size >= sizeof(DEV_BROADCAST_DEVICEINTERFACE_W)) {
        // The name fills the rest of the record and need not be terminated.
        const auto* iface = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(data);
        const std::size_t room =
            (header->dbch_size - offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name)) /
            sizeof(wchar_t);
        path = Utf8(std::wstring(iface->dbcc_name, wcsnlen(iface->dbcc_name, room)));
        event = change == DBT_DEVICEARRIVAL ? DeviceEvent::Arrival : DeviceEvent::Removal;
    }
    m_dlg->OnDeviceChange(event, path);
}

INT_PTR CALLBACK WinProgram::AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
        return TRUE;
    }
    auto* state = reinterpret_cast<AboutState*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
    if (message == WM_COMMAND && state != nullptr &&
        (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        state->done = true;
        return TRUE;
    }
    return FALSE;
}

void WinProgram::ShowAbout() {
    HWND owner = m_controls->Dialog();
    AboutState state;
    const DialogTemplate aboutTemplate(AboutDialogFrame(), kAboutDialogControls.data(),
                                       kAboutDialogControls.size());
    HWND about =
        CreateDialogIndirectParamW(m_instance, aboutTemplate.get(), owner, &WinProgram::AboutProc,
                                   reinterpret_cast<LPARAM>(&state));
    if (about == nullptr) {
        return;
    }
    FitToFont(about, kAboutDialogControls.data(), kAboutDialogControls.size(), kAboutDialogWidth,
              kAboutDialogHeight);
    // Centred over the main dialog, which waits meanwhile.
    RECT outer;
    RECT inner;
    GetWindowRect(owner, &outer);
    GetWindowRect(about, &inner);
    SetWindowPos(about, nullptr,
                 outer.left + ((outer.right - outer.left) - (inner.right - inner.left)) / 2,
                 outer.top + ((outer.bottom - outer.top) - (inner.bottom - inner.top)) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
    EnableWindow(owner, FALSE);
    ShowWindow(about, SW_SHOW);
    MSG msg;
    while (!state.done && !m_controls->Ended()) {
        if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // Enter and Escape do nothing here: only the button, the close box or Alt+F4
        // close the box.
        if (msg.message == WM_KEYDOWN && (msg.wParam == VK_ESCAPE || msg.wParam == VK_RETURN) &&
            GetAncestor(msg.hwnd, GA_ROOT) == about) {
            continue;
        }
        if (IsDialogMessageW(about, &msg)) {
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    EnableWindow(owner, TRUE);
    SetActiveWindow(owner);
    DestroyWindow(about);
}

}  // namespace tarvik::win
