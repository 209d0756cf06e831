/*
 * Stands in for hidapi's C functions so the links can be driven in-process. One shared State,
 * guarded by a single mutex, holds the listed interfaces, every open handle, an optional write
 * handler and poll bookkeeping. hid_open_path gives each handle its own socket pair: the link
 * reads from one end while Feed pushes reports into the other, and Unplug closes that other end,
 * so pending reads see a hang-up and writes fail with ENODEV. hid_read_timeout counts polls in
 * progress and polls cut short by EINTR, and records the polling thread, so a test can signal that
 * thread and observe the interruption.
 */
#include "tests/link/stand_in_hidapi.h"

#include <hidapi.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

// What hidapi hands out as an opaque handle.
struct hid_device_ {
    // The path given to hid_open_path; Feed and Unplug find handles by comparing against it.
    std::string path;
    int fd = -1;    // the handle's end: reads
    int feed = -1;  // the device's end: reports go in here
};

namespace tarvik::test::hidapi_stand_in {
namespace {

// A single process-wide instance, reached only through S(), and each access takes the mutex.
struct State {
    std::mutex mutex;
    std::vector<HidDeviceInfo> interfaces;
    std::set<hid_device_*> open;
    WriteHandler onWrite;
    // polling counts threads currently inside poll(); poller is only the last thread to enter, so
    // with two pollers only one of them can be signalled.
    int polling = 0;
    int interrupted = 0;
    pthread_t poller{};
};

State& S() {
    static State state;
    return state;
}

// Callers hold the mutex; setting feed to -1 makes a second call harmless and is what hid_write
// checks to refuse writes.
void CloseFeed(hid_device_* dev) {
    if (dev->feed >= 0) {
        close(dev->feed);
        dev->feed = -1;
    }
}

}  // namespace

// Open handles and the polling count are left untouched; only the listing, the handler and the
// interrupt count start afresh.
void Reset() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.interfaces.clear();
    s.onWrite = nullptr;
    s.interrupted = 0;
}

void AddInterface(const HidDeviceInfo& info) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.interfaces.push_back(info);
}

void SetWriteHandler(WriteHandler handler) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.onWrite = std::move(handler);
}

void Feed(const std::string& path, const std::uint8_t* report, std::size_t size) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (hid_device_* dev : s.open) {
        // Handles that were unplugged are skipped; SEQPACKET keeps each report a separate message,
        // and MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
        if (dev->path == path && dev->feed >= 0) {
            (void)send(dev->feed, report, size, MSG_NOSIGNAL);
        }
    }
}

// Open handles stay allocated, but their feed ends close, so pending polls see a hang-up and later
// writes fail; dropping the interface makes later opens fail too.
void Unplug(const std::string& path) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (hid_device_* dev : s.open) {
        if (dev->path == path) {
            CloseFeed(dev);
        }
    }
    s.interfaces.erase(std::remove_if(s.interfaces.begin(), s.interfaces.end(),
                                      [&](const HidDeviceInfo& i) { return i.path == path; }),
                       s.interfaces.end());
}

int PollsInProgress() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.polling;
}

int InterruptedPolls() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.interrupted;
}

// thread is written even when no poll is running; only a true result makes it meaningful.
bool PollingThread(pthread_t& thread) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    thread = s.poller;
    return s.polling > 0;
}

}  // namespace tarvik::test::hidapi_stand_in

using tarvik::test::hidapi_stand_in::S;

namespace {

// hidapi hands out serial numbers as wide strings; the stand-in keeps them as UTF-8.
wchar_t* Widen(const std::string& utf8) {
    std::vector<wchar_t> wide;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the sequence length, and its mask keeps the payload bits: for 0xC3
        // 0xA9, n is 2, c starts as 0xC3 & 0x1F = 0x03, then becomes (0x03 << 6) | 0x29 = 0xE9.
        const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        std::uint32_t c = n == 1 ? b : b & (0x3F >> (n - 1));
        for (std::size_t k = 1; k < n && i + k < utf8.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        wide.push_back(static_cast<wchar_t>(c));
        // A sequence cut short by the string's end still advances by n, which ends the loop.
        i += n;
    }
    wide.push_back(0);
    // Allocated with calloc so hid_free_enumeration can release it with std::free.
    auto* out = static_cast<wchar_t*>(std::calloc(wide.size(), sizeof(wchar_t)));
    std::copy(wide.begin(), wide.end(), out);
    return out;
}

}  // namespace

extern "C" {

int hid_init(void) {
    return 0;
}

hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
    auto& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    hid_device_info* first = nullptr;
    // next always points at the link still to fill, so the list keeps the interfaces' order.
    hid_device_info** next = &first;
    for (const tarvik::HidDeviceInfo& i : s.interfaces) {
        // A zero vendor or product id matches any interface.
        if ((vendor_id != 0 && vendor_id != i.vendorId) ||
            (product_id != 0 && product_id != i.productId)) {
            continue;
        }
        auto* d = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
        d->path = strdup(i.path.c_str());
        d->vendor_id = i.vendorId;
        d->product_id = i.productId;
        d->release_number = i.releaseNumber;
        d->interface_number = i.interfaceNumber;
        d->serial_number = i.serialNumber.empty() ? nullptr : Widen(i.serialNumber);
        *next = d;
        next = &d->next;
    }
    return first;
}

void hid_free_enumeration(hid_device_info* devs) {
    while (devs != nullptr) {
        hid_device_info* next = devs->next;
        std::free(devs->path);
        std::free(devs->serial_number);
        std::free(devs);
        devs = next;
    }
}

hid_device* hid_open_path(const char* path) {
    auto& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    const bool present =
        std::any_of(s.interfaces.begin(), s.interfaces.end(),
                    [&](const tarvik::HidDeviceInfo& i) { return i.path == path; });
    int fds[2];
    // An unlisted path and a failed socketpair both surface as ENOENT.
    if (!present || socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
        errno = ENOENT;
        return nullptr;
    }
    auto* dev = new hid_device_{path, fds[0], fds[1]};
    s.open.insert(dev);
    return dev;
}

void hid_close(hid_device* dev) {
    if (dev == nullptr) {
        return;
    }
    auto& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.open.erase(dev);
    tarvik::test::hidapi_stand_in::CloseFeed(dev);
    close(dev->fd);
    delete dev;
}

// The handler is copied under the lock and called after it is released, so a handler may call
// Feed, which takes the same non-recursive mutex. Without a handler the write reports every byte
// as written.
int hid_write(hid_device* dev, const unsigned char* data, size_t length) {
    tarvik::test::hidapi_stand_in::WriteHandler handler;
    {
        auto& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (dev->feed < 0) {
            errno = ENODEV;
            return -1;
        }
        handler = s.onWrite;
    }
    return handler ? handler(dev->path, data, length) : static_cast<int>(length);
}

int hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds) {
    auto& s = S();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        ++s.polling;
        s.poller = pthread_self();
    }
    pollfd fds{dev->fd, POLLIN, 0};
    const int ret = poll(&fds, 1, milliseconds);
    // errno is saved at once, because taking the lock afterwards could change it.
    const int pollError = errno;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        --s.polling;
        if (ret < 0 && pollError == EINTR) {
            ++s.interrupted;
        }
    }
    if (ret == 0) {
        return 0;
    }
    if (ret < 0) {
        errno = pollError;  // hidapi keeps poll's errno for its error text
        return -1;
    }
    if ((fds.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        return -1;  // hang-up: errno is not set on this path
    }
    const ssize_t n = read(dev->fd, data, length);
    // A read with nothing waiting counts as a timeout and returns 0.
    if (n < 0 && (errno == EAGAIN || errno == EINPROGRESS)) {
        return 0;
    }
    return static_cast<int>(n);
}

}  // extern "C"
