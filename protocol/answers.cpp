/*
 * Maps a received command code to the rule for how the host treats the reader's answer. The code
 * is looked up first in a small table of non-setting commands, then in the settings table.
 */
#include "answers.h"

#include <iterator>

#include "frames.h"
#include "reader_settings.h"

namespace tarvik {

namespace {

// The answers to what is no setting; the settings' are in their table.
constexpr AnswerRule kAnswers[] = {
    {CMD_READ_CONFIG, nullptr, nullptr, nullptr, true},
    {CMD_RESTORE_DEFAULTS, "Restore the default Settings", "Restore the default Settings to fail",
     nullptr, true},
    {CMD_HEARTBEAT, nullptr, nullptr, nullptr, true},
    // The host closing the link; whatever comes back is not interpreted.
    {CMD_DISCONNECT, nullptr, nullptr, nullptr, false},
    {CMD_CARD_DATA, nullptr, nullptr, nullptr, true},
};

// This is checked at compile time so that the kAnswers lookup in FindAnswerRule can never hide a
// setting's own rule.
constexpr bool NoSettingsCode() {
    for (const AnswerRule& rule : kAnswers) {
        for (const SettingRow& s : kSettings) {
            if (s.answer.code == rule.code) {
                return false;
            }
        }
    }
    return true;
}
static_assert(NoSettingsCode(), "a code is a setting's or another command's, not both");

}  // namespace

const AnswerRule* FindAnswerRule(std::uint16_t command) {
    for (const AnswerRule& rule : kAnswers) {
        // The code is a byte, so a command with a nonzero high byte matches no entry here.
        if (rule.code == command) {
            return &rule;
        }
    }
    const SettingRow* setting = FindSetting(command);
    return setting != nullptr ? &setting->answer : nullptr;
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
    // successOff is used only for a setting switched off that has one; every other success gets
    // the general text.
    return !on && rule->successOff != nullptr ? rule->successOff : rule->success;
}

}  // namespace tarvik
