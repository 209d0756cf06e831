#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "link/hid_backend.h"

// A stand-in for the hidapi-hidraw library, linked into a test in its place. Each open
// handle is a sequenced-packet socket (one packet per report, as a hidraw node gives
// one report per read) and hid_read_timeout waits the way hidapi-hidraw does: poll()
// first, -1 when poll fails (a signal leaves errno EINTR) or reports a hang-up, then
// read(). So real signals and real unplugging reach HidApiBackend as they would on a
// machine with the reader attached.
namespace tarvik::test::hidapi_stand_in {

// Forgets every interface and closes what the test left open.
void Reset();
void AddInterface(const HidDeviceInfo& info);

// Called for every hid_write, outside the stand-in's lock: returns the bytes written,
// or -1 with errno set. Without one, every write succeeds.
using WriteHandler = std::function<int(const std::string& path, const std::uint8_t*, std::size_t)>;
void SetWriteHandler(WriteHandler handler);

// An input report to every open handle of the path, as hidraw gives each reader a copy.
void Feed(const std::string& path, const std::uint8_t* report, std::size_t size);
// Every open handle of the path hangs up.
void Unplug(const std::string& path);

// Calls inside poll() now, and polls a signal has cut short so far.
int PollsInProgress();
int InterruptedPolls();
// The thread inside poll() (the latest to enter); false when there is none.
bool PollingThread(pthread_t& thread);

}  // namespace tarvik::test::hidapi_stand_in
