#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/connect.h"
#include "cli/reader_set.h"

namespace tarvik::cli {

// How a command ended on one reader of several.
struct ReaderResult {
    ReaderRef reader;
    int exit = kExitNoReader;
    // "ok", "refused", "mismatch", "failed", "error", "no-answer", "cannot-open" or
    // "interrupted".
    std::string result;
    nlohmann::json fields = nlohmann::json::object();  // what the command printed as JSON
    std::string message;  // what it said went wrong, without the tool's name
    // A listed port with no reader answering on it: no reader, left out of the results.
    bool dropped = false;
};

// From the command's exit status, how far the connection got, its JSON output and its
// messages.
ReaderResult MakeResult(const ReaderRef& reader, int exit, ConnectStage stage,
                        const std::string& printed, const std::string& said);

// Output lines, each ending in a line break: the reader first, then the result and a
// short detail; or one JSON object with "reader", "result", "exit" and the command's
// own fields.
std::string PlainResultLine(const ReaderResult& r);
std::string JsonResultLine(const ReaderResult& r);
nlohmann::ordered_json ResultJson(const ReaderResult& r);  // the reader first
// The detail of a plain line: a configuration's summary, or what went wrong.
std::string ResultDetail(const ReaderResult& r);

// "6 readers: 4 ok, 1 refused, 1 no-answer"; dropped ports are not counted.
std::string SummaryOf(const std::vector<ReaderResult>& results);
// A stop signal's status when it ended any reader's command, else 3 when any reader
// could not be reached or did not answer, else 2 when a file could not be written, else
// 1 when any refused or held other values, else 0.
int CombinedExit(const std::vector<ReaderResult>& results);

// "ISO, buzzer on, tracks 1 2 3, swipe Enter off" from a configuration's JSON form.
std::string ConfigSummary(const nlohmann::json& config);

}  // namespace tarvik::cli
