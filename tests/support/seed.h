#pragma once

// Seeds for tests that shake the simulated reader's timing and report alignment.
// A run takes a fresh seed unless TARVIK_TEST_SEED is set (to replay a failure);
// every failure of the test names the seed it ran with.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>

namespace tarvik::test {

// Never 0, which the simulator takes as "off".
inline std::uint32_t NewSeed() {
    if (const char* fixed = std::getenv("TARVIK_TEST_SEED")) {
        const unsigned long value = std::strtoul(fixed, nullptr, 10);
        if (value != 0) {
            return static_cast<std::uint32_t>(value);
        }
    }
    std::uint32_t seed = 0;
    while (seed == 0) {
        seed = std::random_device{}();
    }
    return seed;
}

// Holds a test's seed: set in SetUp, shown with every failure in the test thread
// (as a trace line) and once more at the end if anything failed.
class SeedTrace {
  public:
    std::uint32_t Start() {
        m_seed = NewSeed();
        m_trace.emplace(__FILE__, __LINE__, "seed " + std::to_string(m_seed));
        ::testing::Test::RecordProperty("seed", std::to_string(m_seed));
        return m_seed;
    }
    // Call from TearDown.
    void Report() const {
        if (m_seed != 0 && ::testing::Test::HasFailure()) {
            std::fprintf(stderr, "replay with TARVIK_TEST_SEED=%u\n", m_seed);
        }
    }
    std::uint32_t Seed() const { return m_seed; }

  private:
    std::uint32_t m_seed = 0;
    std::optional<::testing::ScopedTrace> m_trace;
};

}  // namespace tarvik::test
