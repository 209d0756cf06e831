#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "cli/environment.h"

namespace tarvik::cli {

// The whole tool: parses the arguments (without the program name), runs the command
// against the links in `env` and returns the exit status.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const Environment& env);

}  // namespace tarvik::cli
