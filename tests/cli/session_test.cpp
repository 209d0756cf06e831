#include "cli/session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarvik::cli {
namespace {

// A serial reader that never stops talking: every wait returns at once with bytes that
// are no answer. Past a grace period it gives up, so a wait that ignores its deadline
// shows up as Gone instead of hanging the test.
class ChattyTransport : public Transport {
  public:
    explicit ChattyTransport(std::vector<std::uint8_t> noise) : m_noise(std::move(noise)) {}
    bool IsUsb() const override { return false; }
    const std::string& Path() const override { return m_path; }
    bool Send(const std::uint8_t*, std::size_t) override { return true; }
    ReceiveStatus Receive(std::vector<std::uint8_t>& out, Clock::time_point deadline) override {
        if (Clock::now() > deadline + std::chrono::seconds(2)) {
            return ReceiveStatus::Gone;
        }
        out.insert(out.end(), m_noise.begin(), m_noise.end());
        return ReceiveStatus::Data;
    }

  private:
    std::string m_path = "/dev/chatty";
    std::vector<std::uint8_t> m_noise;
};

TEST(SessionTest, RequestTimesOutWhileTheReaderKeepsSendingSomethingElse) {
    std::vector<std::uint8_t> heartbeatReply(kFrameOverhead, 0);
    SealFrame(heartbeatReply.data(), 0, 0x01, CMD_HEARTBEAT);
    const std::vector<std::vector<std::uint8_t>> streams = {
        {0x00, 0x13, 0x55},  // line noise
        heartbeatReply,      // answers, but not to this request
    };
    for (const auto& noise : streams) {
        Session session(std::make_unique<ChattyTransport>(noise), std::chrono::milliseconds(50));
        Response answer;
        EXPECT_EQ(session.Request(ReadConfigFrame(), answer), Outcome::Timeout);
    }
}

}  // namespace
}  // namespace tarvik::cli
