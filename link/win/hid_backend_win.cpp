#include "link/win/hid_backend_win.h"

// clang-format off
#include <windows.h>
#include <dbt.h>
#include <setupapi.h>
// MinGW's HID headers do not declare their functions extern "C" themselves.
extern "C" {
#include <hidsdi.h>
}
// clang-format on

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "link/win/win_error.h"

namespace tarvik {
namespace {

// A report the device has not taken by then is given up and told as refused: the write
// thread must come back for the next report and for the program's end.
constexpr DWORD kWriteWaitMs = 1000;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

class HandleGuard {
  public:
    explicit HandleGuard(HANDLE h) : m_h(h) {}
    ~HandleGuard() {
        if (m_h != nullptr && m_h != INVALID_HANDLE_VALUE) {
            CloseHandle(m_h);
        }
    }
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;
    HANDLE Get() const { return m_h; }
    HANDLE Release() { return std::exchange(m_h, nullptr); }

  private:
    HANDLE m_h;
};

class WinHidDevice : public HidDevice {
  public:
    WinHidDevice(HANDLE handle, std::size_t inputLength, std::size_t outputLength)
        : m_handle(handle),
          m_readEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          m_writeEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          m_in(inputLength),
          m_out(outputLength) {}
    // No transfer outlives the call that made it, so nothing is in flight here.
    ~WinHidDevice() override {
        CloseHandle(m_handle);
        if (m_readEvent != nullptr) {
            CloseHandle(m_readEvent);
        }
        if (m_writeEvent != nullptr) {
            CloseHandle(m_writeEvent);
        }
    }
    WinHidDevice(const WinHidDevice&) = delete;
    WinHidDevice& operator=(const WinHidDevice&) = delete;

    // The system takes output reports of exactly the device's length: shorter ones are
    // padded with zeros.
    int Write(const std::uint8_t* report, std::size_t size) override {
        if (m_writeEvent == nullptr || report == nullptr || size == 0 || size > m_out.size()) {
            m_lastError = EINVAL;
            return kHidWriteFailed;
        }
        std::fill(m_out.begin(), m_out.end(), 0);
        std::memcpy(m_out.data(), report, size);
        DWORD done = 0;
        DWORD error = ERROR_SUCCESS;
        if (!Transfer(false, m_out.data(), m_out.size(), kWriteWaitMs, done, error)) {
            m_lastError = ErrnoFromSystemError(error);
            return IsPortGoneError(error) ? kHidGone : kHidWriteFailed;
        }
        if (done == 0) {
            m_lastError = 0;  // not taken in time: there is no error to tell
            return kHidWriteFailed;
        }
        return static_cast<int>(size);
    }

    int Read(std::uint8_t* buf, std::size_t size, int timeoutMs) override {
        if (m_readEvent == nullptr || buf == nullptr) {
            return kHidGone;
        }
        DWORD got = 0;
        DWORD error = ERROR_SUCCESS;
        if (!Transfer(true, m_in.data(), m_in.size(), static_cast<DWORD>(std::max(timeoutMs, 0)),
                      got, error)) {
            m_lastError = ErrnoFromSystemError(error);
            return kHidGone;
        }
        if (got == 0 || m_in[0] != 0) {
            return 0;  // nothing in time, or a numbered report, which the reader never sends
        }
        const std::size_t n = std::min<std::size_t>(got - 1, size);
        std::memcpy(buf, m_in.data() + 1, n);
        return static_cast<int>(n);
    }

    int LastError() const override { return m_lastError; }

  private:
    // One overlapped read or write that waits at most `waitMs`. True with `done` 0 when
    // it was cancelled for time; false with the system's error when the device failed or
    // is gone.
    bool Transfer(bool reading, std::uint8_t* data, std::size_t size, DWORD waitMs, DWORD& done,
                  DWORD& error) {
        HANDLE event = reading ? m_readEvent : m_writeEvent;
        ResetEvent(event);
        OVERLAPPED ov{};
        ov.hEvent = event;
        done = 0;
        const BOOL ok = reading ? ReadFile(m_handle, data, static_cast<DWORD>(size), &done, &ov)
                                : WriteFile(m_handle, data, static_cast<DWORD>(size), &done, &ov);
        if (ok) {
            return true;
        }
        error = GetLastError();
        if (error != ERROR_IO_PENDING) {
            return false;
        }
        if (WaitForSingleObject(event, waitMs) != WAIT_OBJECT_0) {
            CancelIoEx(m_handle, &ov);
        }
        // After a cancel this waits for the system to let go of the buffer; a transfer
        // that finished meanwhile still counts.
        if (GetOverlappedResult(m_handle, &ov, &done, TRUE)) {
            return true;
        }
        done = 0;
        error = GetLastError();
        return error == ERROR_OPERATION_ABORTED;
    }

    HANDLE m_handle;
    HANDLE m_readEvent;
    HANDLE m_writeEvent;
    std::vector<std::uint8_t> m_in;
    std::vector<std::uint8_t> m_out;
    int m_lastError = 0;  // touched by the one thread that uses this handle
};

// Reads the interface's vendor, product and version numbers; false when it cannot be
// asked (opened without any access, as the system's keyboards and mice allow).
bool ReadAttributes(const std::string& path, HidDeviceInfo& info) {
    HandleGuard h(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (h.Get() == INVALID_HANDLE_VALUE) {
        return false;
    }
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (!HidD_GetAttributes(h.Get(), &attributes)) {
        return false;
    }
    info.vendorId = attributes.VendorID;
    info.productId = attributes.ProductID;
    info.releaseNumber = attributes.VersionNumber;
    return true;
}

// Report lengths with the report ID byte; the reader's are 65.
void ReportLengths(HANDLE h, std::size_t& input, std::size_t& output) {
    input = kHidReportSize;
    output = kHidReportSize;
    PHIDP_PREPARSED_DATA data = nullptr;
    if (!HidD_GetPreparsedData(h, &data)) {
        return;
    }
    HIDP_CAPS caps{};
    if (HidP_GetCaps(data, &caps) == HIDP_STATUS_SUCCESS) {
        input = std::max<std::size_t>(caps.InputReportByteLength, kHidReportSize);
        if (caps.OutputReportByteLength > 0) {
            output = caps.OutputReportByteLength;
        }
    }
    HidD_FreePreparsedData(data);
}

}  // namespace

int InterfaceNumberFromPath(const std::string& path) {
    for (std::size_t at = path.find("mi_", 1); at != std::string::npos;
         at = path.find("mi_", at + 1)) {
        if (at + 5 <= path.size()) {
            const int high = HexDigit(path[at + 3]);
            const int low = HexDigit(path[at + 4]);
            if (high >= 0 && low >= 0) {
                return high * 16 + low;
            }
        }
    }
    return -1;
}

// A hidden message-only window that hears of HID interfaces coming and going.
class DeviceChangeWatcher {
  public:
    explicit DeviceChangeWatcher(HidBackend::EventCallback callback)
        : m_callback(std::move(callback)) {
        m_thread = std::thread(&DeviceChangeWatcher::Loop, this);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_started.wait(lock, [this] { return m_ready; });
    }
    ~DeviceChangeWatcher() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_window != nullptr) {
                PostMessageA(m_window, WM_CLOSE, 0, 0);
            }
        }
        m_thread.join();
    }
    DeviceChangeWatcher(const DeviceChangeWatcher&) = delete;
    DeviceChangeWatcher& operator=(const DeviceChangeWatcher&) = delete;

  private:
    static constexpr const char* kClassName = "TarvikHidWatcher";

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self =
            reinterpret_cast<DeviceChangeWatcher*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (message == WM_DEVICECHANGE && self != nullptr) {
            self->OnDeviceChange(wParam, lParam);
            return TRUE;
        }
        if (message == WM_CLOSE) {
            DestroyWindow(window);
            return 0;
        }
        if (message == WM_DESTROY) {
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }

    void OnDeviceChange(WPARAM change, LPARAM data) {
        if (change != DBT_DEVICEARRIVAL && change != DBT_DEVICEREMOVECOMPLETE) {
            return;
        }
        const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
        if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
            header->dbch_size < sizeof(DEV_BROADCAST_DEVICEINTERFACE_A)) {
            return;
        }
        // The name fills the rest of the record and need not be terminated.
        const auto* iface = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(data);
        const std::size_t room =
            header->dbch_size - offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
        const std::string path(iface->dbcc_name, strnlen(iface->dbcc_name, room));
        if (m_callback && !path.empty()) {
            m_callback(change == DBT_DEVICEARRIVAL ? DeviceEvent::Arrival : DeviceEvent::Removal,
                       path);
        }
    }

    void Loop() {
        HINSTANCE instance = GetModuleHandleA(nullptr);
        WNDCLASSEXA cls{};
        cls.cbSize = sizeof cls;
        cls.lpfnWndProc = &DeviceChangeWatcher::WindowProc;
        cls.hInstance = instance;
        cls.lpszClassName = kClassName;
        RegisterClassExA(&cls);  // fails harmlessly when an earlier watcher registered it
        HWND window = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      instance, nullptr);
        HDEVNOTIFY registration = nullptr;
        if (window != nullptr) {
            SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            DEV_BROADCAST_DEVICEINTERFACE_A filter{};
            filter.dbcc_size = sizeof filter;
            filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
            HidD_GetHidGuid(&filter.dbcc_classguid);
            registration =
                RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_window = window;
            m_ready = true;
        }
        m_started.notify_all();
        if (window == nullptr) {
            return;  // no events then
        }
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
            DispatchMessageA(&msg);
        }
        if (registration != nullptr) {
            UnregisterDeviceNotification(registration);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_window = nullptr;
    }

    HidBackend::EventCallback m_callback;
    std::mutex m_mutex;
    std::condition_variable m_started;
    bool m_ready = false;
    HWND m_window = nullptr;
    std::thread m_thread;
};

WinHidBackend::WinHidBackend() = default;

WinHidBackend::~WinHidBackend() {
    StopWatching();
}

std::vector<HidDeviceInfo> WinHidBackend::Enumerate() {
    std::vector<HidDeviceInfo> result;
    GUID hidGuid;
    HidD_GetHidGuid(&hidGuid);
    HDEVINFO list =
        SetupDiGetClassDevsA(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (list == INVALID_HANDLE_VALUE) {
        return result;
    }
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof iface;
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(list, nullptr, &hidGuid, index, &iface);
         ++index) {
        DWORD required = 0;
        SetupDiGetDeviceInterfaceDetailA(list, &iface, nullptr, 0, &required, nullptr);
        if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
            continue;
        }
        std::vector<char> buffer(required + 1, 0);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (!SetupDiGetDeviceInterfaceDetailA(list, &iface, detail, required, nullptr, nullptr)) {
            continue;
        }
        HidDeviceInfo info;
        info.path = detail->DevicePath;
        info.interfaceNumber = InterfaceNumberFromPath(info.path);
        // An interface whose numbers cannot be read is still listed: the search passes
        // over it, as it passes over any interface that is not the reader.
        ReadAttributes(info.path, info);
        result.push_back(std::move(info));
    }
    SetupDiDestroyDeviceInfoList(list);
    return result;
}

std::unique_ptr<HidDevice> WinHidBackend::Open(const std::string& path) {
    if (path.empty()) {
        return nullptr;
    }
    HandleGuard h(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr));
    if (h.Get() == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    std::size_t input = 0;
    std::size_t output = 0;
    ReportLengths(h.Get(), input, output);
    return std::make_unique<WinHidDevice>(h.Release(), input, output);
}

void WinHidBackend::StartWatching(EventCallback callback) {
    StopWatching();
    m_watcher = std::make_unique<DeviceChangeWatcher>(std::move(callback));
}

void WinHidBackend::StopWatching() {
    m_watcher.reset();
}

}  // namespace tarvik
