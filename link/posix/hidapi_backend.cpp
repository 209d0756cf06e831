#include "link/posix/hidapi_backend.h"

#include <hidapi.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <utility>

#include "link/posix/hidraw_watcher.h"

namespace tarvik {
namespace {

// hidapi wants one hid_init per process before any other call.
bool InitHidApi() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = hid_init() == 0; });
    return ok;
}

std::string Narrow(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// hidapi gives serial numbers as wide strings; UTF-8 for the rest of the program. A
// value that is no code point becomes '?'.
std::string Utf8(const wchar_t* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) {
        const auto c = static_cast<std::uint32_t>(*text);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000 && (c < 0xD800 || c > 0xDFFF)) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c >= 0x10000 && c <= 0x10FFFF) {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += '?';
        }
    }
    return out;
}

class HidApiDevice : public HidDevice {
  public:
    explicit HidApiDevice(hid_device* handle) : m_handle(handle) {}
    ~HidApiDevice() override { hid_close(m_handle); }
    HidApiDevice(const HidApiDevice&) = delete;
    HidApiDevice& operator=(const HidApiDevice&) = delete;

    int Write(const std::uint8_t* report, std::size_t size) override {
        for (;;) {
            errno = 0;
            const int n = hid_write(m_handle, report, size);
            if (n >= 0) {
                return n;
            }
            m_lastError = errno;
            if (m_lastError != EINTR) {
                return IsGone(m_lastError) ? kHidGone : kHidWriteFailed;
            }
        }
    }

    // hidapi-hidraw returns -1 both when the device hangs up and when its poll() is cut
    // short by a signal (errno EINTR, as poll leaves it); only the first is a removal.
    // errno is cleared first because the hang-up path leaves it untouched.
    int Read(std::uint8_t* buf, std::size_t size, int timeoutMs) override {
        errno = 0;
        const int n = hid_read_timeout(m_handle, buf, size, timeoutMs);
        if (n >= 0) {
            return n;
        }
        m_lastError = errno;
        return m_lastError == EINTR ? 0 : kHidGone;
    }

    int LastError() const override { return m_lastError; }

  private:
    // What a write gets from hidraw and the USB core once the device is unplugged.
    static bool IsGone(int error) {
        return error == ENODEV || error == ENXIO || error == ESHUTDOWN;
    }

    hid_device* m_handle;
    int m_lastError = 0;
};

}  // namespace

HidApiBackend::HidApiBackend() : m_initialised(InitHidApi()) {}

HidApiBackend::~HidApiBackend() {
    StopWatching();
}

std::vector<HidDeviceInfo> HidApiBackend::Enumerate() {
    std::vector<HidDeviceInfo> result;
    if (!m_initialised) {
        return result;
    }
    hid_device_info* list = hid_enumerate(0, 0);
    for (const hid_device_info* d = list; d != nullptr; d = d->next) {
        HidDeviceInfo info;
        info.path = Narrow(d->path);
        info.vendorId = d->vendor_id;
        info.productId = d->product_id;
        info.releaseNumber = d->release_number;
        info.interfaceNumber = d->interface_number;
        info.serialNumber = Utf8(d->serial_number);
        result.push_back(std::move(info));
    }
    hid_free_enumeration(list);
    return result;
}

std::unique_ptr<HidDevice> HidApiBackend::Open(const std::string& path) {
    if (!m_initialised || path.empty()) {
        return nullptr;
    }
    hid_device* handle = hid_open_path(path.c_str());
    if (handle == nullptr) {
        return nullptr;
    }
    return std::make_unique<HidApiDevice>(handle);
}

void HidApiBackend::StartWatching(EventCallback callback) {
    StopWatching();
    m_watcher = std::make_unique<HidrawWatcher>(std::move(callback));
}

void HidApiBackend::StopWatching() {
    m_watcher.reset();
}

}  // namespace tarvik
