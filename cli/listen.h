#pragma once

#include <functional>
#include <vector>

#include "cli/command_context.h"
#include "cli/session.h"

namespace tarvik::cli {

// What the reader sends on its own (`watch`, `test`): events until `done` says enough
// or a stop ends it, with the heartbeats that keep the link alive, and at the end the
// card a stop came right after. `take` gets them in order; false: the output failed.
struct Listener {
    std::function<bool()> done;
    std::function<bool(const std::vector<ReceiveEvent>&)> take;
    // Said when the link had to drop bytes: what it means for this command's output.
    const char* droppedMeans = "the output did not keep up";
};

// kExitOk, kExitFailed when bytes were dropped, kExitUsage when the output failed,
// kExitNoReader when the reader went away or stopped answering.
int Listen(CommandContext& ctx, const Listener& listener);

}  // namespace tarvik::cli
