#pragma once

#include <iosfwd>

#include "cli/environment.h"
#include "cli/session.h"
#include "protocol/reader_config.h"
#include "text/text_codec.h"

namespace tarvik::cli {

// What every command that talks to the reader is given.
struct CommandContext {
    Session& session;
    ReaderConfig config;  // the configuration the reader answered the connection with
    std::ostream& out;
    std::ostream& err;
    bool json = false;
    const Environment& env;
    // The reader's texts as the terminal shows them, and as JSON carries them.
    const TextCodec& terminal;
    const TextCodec& jsonText;
};

}  // namespace tarvik::cli
