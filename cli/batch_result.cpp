#include "cli/batch_result.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "cli/environment.h"
#include "cli/text_escape.h"
#include "protocol/reader_settings.h"

namespace tarvik::cli {

using nlohmann::json;

namespace {

// Results in the order the summary counts them.
const char* const kResultOrder[] = {"ok",    "mismatch",  "refused",     "failed",
                                    "error", "no-answer", "cannot-open", "interrupted"};

std::string ResultWord(int exit, ConnectStage stage, const json& fields) {
    if (fields.contains("result") && fields["result"].is_string()) {
        return fields["result"].get<std::string>();
    }
    switch (exit) {
        case kExitOk:
            return "ok";
        case kExitFailed:
            return "failed";
        case kExitUsage:
            return "error";
        default:
            if (exit >= kExitStopBase) {
                return "interrupted";
            }
            return stage == ConnectStage::NotOpened ? "cannot-open" : "no-answer";
    }
}

// The tool's messages on one line, each without the tool's name.
std::string OneLine(const std::string& said) {
    std::istringstream lines(said);
    std::string line;
    std::string joined;
    while (std::getline(lines, line)) {
        if (line.rfind(kTool, 0) == 0) {
            line.erase(0, sizeof kTool - 1);
        }
        if (!line.empty()) {
            joined += (joined.empty() ? "" : "; ") + line;
        }
    }
    return joined;
}

std::string Flag(const json& value, const char* on, const char* off) {
    if (value.is_boolean()) {
        return value.get<bool>() ? on : off;
    }
    return value.dump();  // a value the protocol does not define, as the reader gave it
}

std::string Capitals(std::string word) {
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    return word;
}

// The setting's label as a word inside the line: "Swipe Enter" as "swipe Enter".
std::string InLine(const char* label) {
    std::string word = label;
    word[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(word[0])));
    return word;
}

bool IsOn(const json& value) {
    return value.is_boolean() && value.get<bool>();
}

// A choice by its value alone, in capitals; a switch by its label and state; a switch
// of each track by the tracks that are on.
std::string SettingSummary(const SettingRow& s, const json& c) {
    const json& first = c.value(s.names.jsonKeys[0], json());
    if (s.value.kind == SettingKind::Choice) {
        return first.is_string() ? Capitals(first.get<std::string>()) : first.dump();
    }
    const std::string label = InLine(s.names.label);
    if (!s.value.perTrack) {
        return label + " " + Flag(first, s.names.shown[1], s.names.shown[0]);
    }
    std::string on;
    for (std::size_t t = 0; t < WordCount(s.names.jsonKeys); ++t) {
        if (IsOn(c.value(s.names.jsonKeys[t], json()))) {
            on += " " + std::to_string(t + 1);
        }
    }
    return on.empty() ? "no " + label + "s" : label + "s" + on;
}

}  // namespace

ReaderResult MakeResult(const ReaderRef& reader, int exit, ConnectStage stage,
                        const std::string& printed, const std::string& said) {
    ReaderResult r;
    r.reader = reader;
    r.exit = exit;
    const json parsed = json::parse(printed, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_object()) {
        r.fields = parsed;
    }
    r.result = ResultWord(exit, stage, r.fields);
    r.message = OneLine(said);
    r.dropped = !reader.named && stage != ConnectStage::Connected;
    return r;
}

std::string ConfigSummary(const json& c) {
    std::string summary;
    for (const SettingRow& s : kSettings) {
        if (s.value.kind == SettingKind::Affixes) {
            continue;  // too long for a line
        }
        summary += (summary.empty() ? "" : ", ") + SettingSummary(s, c);
    }
    return summary;
}

std::string ResultDetail(const ReaderResult& r) {
    if (r.exit != kExitOk) {
        return ToPrintable(r.message);
    }
    const json& f = r.fields;
    if (f.contains("config") && f["config"].is_object()) {
        return "verified: " + ConfigSummary(f["config"]);
    }
    if (f.contains("card_format")) {
        return ConfigSummary(f);
    }
    if (f.contains("file") && f["file"].is_string()) {
        return "written to " + ToPrintable(f["file"].get<std::string>());
    }
    if (f.contains("sent") && f["sent"].is_string()) {
        return "sent " + ToPrintable(f["sent"].get<std::string>());
    }
    return {};
}

std::string PlainResultLine(const ReaderResult& r) {
    const std::string detail = ResultDetail(r);
    return ToPrintable(r.reader.path) + "  " + r.result + (detail.empty() ? "" : "  " + detail) +
           "\n";
}

nlohmann::ordered_json ResultJson(const ReaderResult& r) {
    nlohmann::ordered_json j;
    j["reader"] = ToJsonSafe(r.reader.path);
    j["result"] = r.result;
    j["exit"] = r.exit;
    if (!r.reader.serialNumber.empty()) {
        j["serial_number"] = ToJsonSafe(r.reader.serialNumber);
    }
    if (!r.message.empty() && !r.fields.contains("message")) {
        j["message"] = ToJsonSafe(r.message);
    }
    for (const auto& [key, value] : r.fields.items()) {
        if (!j.contains(key)) {
            j[key] = value;
        }
    }
    return j;
}

std::string JsonResultLine(const ReaderResult& r) {
    return SafeJson(ResultJson(r).dump(-1, ' ', false, json::error_handler_t::replace)) + "\n";
}

std::string SummaryOf(const std::vector<ReaderResult>& results) {
    std::vector<std::string> words;
    std::size_t readers = 0;
    for (const ReaderResult& r : results) {
        if (!r.dropped) {
            ++readers;
            words.push_back(r.result);
        }
    }
    std::string text = std::to_string(readers) + (readers == 1 ? " reader" : " readers");
    const char* sep = ": ";
    auto add = [&](const std::string& word) {
        const auto n = std::count(words.begin(), words.end(), word);
        if (n > 0) {
            text += sep + std::to_string(n) + " " + word;
            sep = ", ";
            words.erase(std::remove(words.begin(), words.end(), word), words.end());
        }
    };
    for (const char* word : kResultOrder) {
        add(word);
    }
    while (!words.empty()) {
        add(words.front());  // a word of the command's own
    }
    return text;
}

int CombinedExit(const std::vector<ReaderResult>& results) {
    int worst = kExitOk;
    for (const ReaderResult& r : results) {
        // The statuses rank as their values: no reader, a bad file, a refusal.
        if (!r.dropped) {
            worst = std::max(worst, r.exit);
        }
    }
    return worst;
}

}  // namespace tarvik::cli
