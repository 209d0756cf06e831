#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/answer_timeout.h"
#include "cli/batch_result.h"
#include "cli/commands.h"
#include "cli/environment.h"
#include "cli/line_output.h"
#include "cli/reader_set.h"

namespace tarvik::cli {

// A command for one reader of several; `reader` is its place in the list.
using ReaderCommand = std::function<int(CommandContext& ctx, std::size_t reader)>;

struct EachOptions {
    std::chrono::milliseconds timeout = kAnswerTimeout;
    // How long a named reader's first answer may take (0: `timeout`); a listed port gets
    // the search's time at most.
    std::chrono::milliseconds handshakeTimeout{0};
    ReaderCommand command;
    // Where `watch` prints cards as they come, each line tagged with its reader. Without
    // it the command prints JSON, which becomes the reader's result.
    SharedOutput* live = nullptr;
    bool liveJson = false;
    // Called on the reader's thread as soon as its result is known.
    std::function<void(const ReaderResult&)> done;
    // One reader after another rather than all at once: a swipe test, where the operator
    // swipes at one reader at a time.
    bool inTurn = false;
};

// Runs the command on every reader at once, one thread each, so a slow or silent reader
// holds up none of the others (or, inTurn, one after another). Results come back in the readers'
// order. The codecs are not used: each thread opens its own for the same encodings.
std::vector<ReaderResult> RunEach(const Environment& env, const std::vector<ReaderRef>& readers,
                                  const EachOptions& options, const TextCodec& terminal,
                                  const TextCodec& jsonText);

struct BatchRequest {
    ReaderChoice choice;
    std::chrono::milliseconds timeout = kAnswerTimeout;
    bool json = false;
    bool watch = false;     // `watch` or `test`: what the command prints goes out as it comes
    bool inTurn = false;    // `test`: one reader after another
    std::string exportDir;  // the command is `export`: one file per reader in here
    ReaderCommand command;  // any other command
};

// `--all`: the command on every reader chosen, one result line per reader on `out` as
// each ends, then a summary on `err`. Returns the combined exit status.
int RunOnAll(const Environment& env, const BatchRequest& request, std::ostream& out,
             std::ostream& err, const TextCodec& terminal, const TextCodec& jsonText);

}  // namespace tarvik::cli
