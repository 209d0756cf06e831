#pragma once

#include <chrono>

namespace tarvik::cli {

// How long tarvikctl waits for each of the reader's answers unless told otherwise.
constexpr std::chrono::milliseconds kAnswerTimeout{1000};

}  // namespace tarvik::cli
