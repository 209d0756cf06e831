#pragma once

#include <chrono>
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/answer_timeout.h"
#include "cli/environment.h"
#include "text/text_codec.h"

namespace tarvik::cli {

struct ListRequest {
    std::vector<std::string> ports;  // --port: exactly these instead of the system's list
    bool json = false;
    // Ask each reader for its configuration (all at once) and tell what it holds or why
    // it did not answer.
    bool probe = false;
    std::chrono::milliseconds timeout = kAnswerTimeout;
};

// `list`: the serial ports and the readers on USB with their paths and serial numbers.
// A probe a stop cut short still lists what it found, and gives the stop's status.
int List(const Environment& env, const ListRequest& request, std::ostream& out, std::ostream& err,
         const TextCodec& terminal, const TextCodec& jsonText);

}  // namespace tarvik::cli
