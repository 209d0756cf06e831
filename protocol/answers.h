#pragma once

#include <cstdint>

namespace tarvik {

// What the host makes of each answer the reader sends.
struct AnswerRule {
    std::uint8_t code;
    // The reader's words for the outcome of a settings answer (data byte 0 is 0 for
    // success); nullptr for answers that carry no outcome.
    const char* success;
    const char* failure;
    // Success text when the setting was switched off, where it differs.
    const char* successOff;
    // Whether what the reader sends on its own after this answer is card text again.
    bool resumesCardText;
};

// The rule for a received command; nullptr for codes the host does not know (8, above
// 10, or a high command byte that is not 0).
const AnswerRule* FindAnswerRule(std::uint16_t command);

// False for codes that are no answer to anything the host asks (disconnect, unknown).
bool ResumesCardText(std::uint16_t command);

// The notification for a settings answer; `on` tells which way the setting was
// switched. nullptr for answers without an outcome.
const char* AnswerText(std::uint16_t command, bool ok, bool on = true);

}  // namespace tarvik
