#include "link/posix/hidapi_backend.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "link/hid_reader_link.h"

namespace tarvik {
namespace {

// Runs on any machine: with no reader attached (and no access to hidraw nodes) the
// search simply finds nothing.
TEST(HidApiBackendTest, EnumeratesAndFindsNoReaderHere) {
    HidApiBackend backend;
    const auto interfaces = backend.Enumerate();
    for (const auto& info : interfaces) {
        EXPECT_FALSE(info.path.empty());
    }
    EXPECT_EQ(backend.Open("/dev/tarvik-no-such-hidraw"), nullptr);
    EXPECT_EQ(backend.Open(""), nullptr);

    HidReaderLink link(backend, HidOwner{});
    link.StartHidThreads();
    EXPECT_TRUE(link.FindAndOpenReader());
    const bool readerAttached = std::any_of(interfaces.begin(), interfaces.end(), [](auto& i) {
        return i.vendorId == kReaderVendorId && i.productId == kReaderProductId;
    });
    if (!readerAttached) {
        EXPECT_FALSE(link.IsOpen());
    }
    link.CloseHidLink();
}

}  // namespace
}  // namespace tarvik
