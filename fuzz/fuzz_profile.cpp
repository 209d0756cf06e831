// Feeds the profile (JSON) validator arbitrary text. What it accepts must export and
// import again to the same settings; what it refuses must say why.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "cli/config_json.h"
#include "cli/config_model.h"
#include "text/text_codec.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

const tarvik::TextCodec& Utf8() {
    static const std::unique_ptr<tarvik::TextCodec> codec = [] {
        std::string error;
        return tarvik::TextCodec::Open("UTF-8", "UTF-8", error);
    }();
    Check(codec != nullptr);
    return *codec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    tarvik::ReaderConfig config;
    std::string error;
    if (!tarvik::cli::FromJson(text, "UTF-8", config, error)) {
        Check(!error.empty());
        return 0;
    }
    Check(error.empty());
    // Exported and read back, the profile is the same; so is the frame it sends.
    const std::string exported = tarvik::cli::ToJson(config, Utf8()).dump(2);
    tarvik::ReaderConfig again;
    std::string error2;
    Check(tarvik::cli::FromJson(exported, "UTF-8", again, error2));
    Check(config == again);
    const tarvik::DeviceFrame a = tarvik::cli::AffixFrameFor(config);
    const tarvik::DeviceFrame b = tarvik::cli::AffixFrameFor(again);
    Check(a.size == b.size && std::equal(a.begin(), a.end(), b.begin()));
    return 0;
}
