#include "answers.h"

#include "frames.h"

namespace tarvik {

namespace {

constexpr AnswerRule kAnswers[] = {
    {CMD_READ_CONFIG, nullptr, nullptr, nullptr, true},
    {CMD_SET_CARD_FORMAT, "Card type is set success", "Card type is set fail", nullptr, true},
    {CMD_SET_BUZZER, "Buzzer set success", "Buzzer set fail", nullptr, true},
    {CMD_SET_TRACKS, "Track set success", "Track set fail", nullptr, true},
    {CMD_SET_AFFIXES, "Before the suffix set OK", "Before the suffix setting failure", nullptr,
     true},
    {CMD_RESTORE_DEFAULTS, "Restore the default Settings", "Restore the default Settings to fail",
     nullptr, true},
    {CMD_HEARTBEAT, nullptr, nullptr, nullptr, true},
    // The host closing the link; whatever comes back is not interpreted.
    {CMD_DISCONNECT, nullptr, nullptr, nullptr, false},
    {CMD_CARD_DATA, nullptr, nullptr, nullptr, true},
    {CMD_SET_SWIPE_ENTER, "add swip data enter OK", "Set swip data enter fail",
     "Cancel swip data enter OK", true},
};

}  // namespace

const AnswerRule* FindAnswerRule(std::uint16_t command) {
    for (const AnswerRule& rule : kAnswers) {
        if (rule.code == command) {
            return &rule;
        }
    }
    return nullptr;
}

bool ResumesCardText(std::uint16_t command) {
    const AnswerRule* rule = FindAnswerRule(command);
    return rule != nullptr && rule->resumesCardText;
}

const char* AnswerText(std::uint16_t command, bool ok, bool on) {
    const AnswerRule* rule = FindAnswerRule(command);
    if (rule == nullptr || rule->success == nullptr) {
        return nullptr;
    }
    if (!ok) {
        return rule->failure;
    }
    return !on && rule->successOff != nullptr ? rule->successOff : rule->success;
}

}  // namespace tarvik
