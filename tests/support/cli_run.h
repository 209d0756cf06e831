#pragma once

// One run of tarvikctl's command layer in-process, with what it printed captured.

#include <sstream>
#include <string>
#include <vector>

#include "cli/environment.h"
#include "cli/run.h"

namespace tarvik::test {

struct CliResult {
    int rc = -1;
    std::string out;
    std::string err;
};

inline CliResult RunCli(const std::vector<std::string>& args, const cli::Environment& env) {
    std::ostringstream out;
    std::ostringstream err;
    CliResult r;
    r.rc = cli::Run(args, out, err, env);
    r.out = out.str();
    r.err = err.str();
    return r;
}

}  // namespace tarvik::test
